#include "ui/screens/datafolderaccess.h"

#include <cstdio>
#include <string>

#include "bridge/productinfo.h"
#include "platform/datadirs.h"

namespace datafolderaccess {
namespace {

// As for every other reason the device cannot start.
constexpr int kRefusedExitStatus = 1;

int refuse(const QString& reason) {
    const QString line =
        QString::fromStdString(productDisplayName()) + QStringLiteral(" cannot start: ") + reason;
    std::fprintf(stderr, "%s\n", line.toLocal8Bit().constData());
    return kRefusedExitStatus;
}

}  // namespace

std::optional<int> makePrivate(const QString& dataFolder) {
    std::string error;
    switch (platform::makePrivateDirectory(dataFolder.toStdString(), &error)) {
        case platform::PrivateDirectory::Ready:
            return std::nullopt;
        case platform::PrivateDirectory::OtherOwner:
            return refuse(QStringLiteral("the data folder %1 belongs to another user. Set "
                                         "MARLQUIN_DATA_DIR to a folder of your own.")
                              .arg(dataFolder));
        case platform::PrivateDirectory::Failed:
            break;
    }
    return refuse(QStringLiteral("the data folder %1 cannot be used: %2.")
                      .arg(dataFolder, QString::fromStdString(error)));
}

}  // namespace datafolderaccess
