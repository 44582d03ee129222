#pragma once

#include <utility>

// The one shape of a notifying property's setter: stores `value` in `field`
// and emits `changed` of `object` only when the value differs, so a binding
// that writes back the value it read ends there. True when it changed.
//
//   void DeviceModel::setLoading(bool loading) {
//       setAndNotify(this, m_isLoading, loading, &DeviceModel::isLoadingChanged);
//   }
template <typename Object, typename Field, typename Value>
bool setAndNotify(Object* object, Field& field, Value&& value, void (Object::*changed)()) {
    if (field == value) {
        return false;
    }
    field = std::forward<Value>(value);
    emit(object->*changed)();
    return true;
}
