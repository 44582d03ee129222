#pragma once

#include <QString>
#include <cstdint>

class ServerItem;

// The image asset of a device type's icon: "mac-device", "android-device",
// "iphone-device" or "win-device"; "" (no image) for any other type. Types
// are compared exactly, so "Mac" has no icon.
QString deviceIconName(const QString& devType);

// How a device's address is shown: the IP alone on the default port, else
// "ip:port".
QString deviceAddressText(const QString& ip, int32_t port);
QString deviceAddressText(const ServerItem& device);
