/*
 * Turns platform::makePrivateDirectory's three results into a start (nullopt) or an exit status
 * after a one-line reason.
 */
#include "ui/screens/datafolderaccess.h"

#include <string>

#include "platform/datadirs.h"
#include "ui/screens/cannotstart.h"

namespace datafolderaccess {

std::optional<int> makePrivate(const QString& dataFolder) {
    std::string error;
    switch (platform::makePrivateDirectory(dataFolder.toStdString(), &error)) {
        case platform::PrivateDirectory::Ready:
            return std::nullopt;
        case platform::PrivateDirectory::OtherOwner:
            return tellCannotStart(QStringLiteral("the data folder %1 belongs to another user. Set "
                                                  "MARLQUIN_DATA_DIR to a folder of your own.")
                                       .arg(dataFolder));
        case platform::PrivateDirectory::Failed:
            // Failed falls through to the general message, which carries the platform's error
            // text.
            break;
    }
    return tellCannotStart(QStringLiteral("the data folder %1 cannot be used: %2.")
                               .arg(dataFolder, QString::fromStdString(error)));
}

}  // namespace datafolderaccess
