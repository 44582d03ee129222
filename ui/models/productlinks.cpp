/*
 * Builds the product's web addresses by appending paths to the site root. The update check adds
 * the product id and the numeric version code as query parameters.
 */
#include "ui/models/productlinks.h"

#include "bridge/productinfo.h"

namespace productlinks {

QString siteUrl() {
    return QStringLiteral("https://marlquin.example");
}

QString helpUrl() {
    return siteUrl() + QStringLiteral("/marlquin.html");
}

QString updateCheckUrl() {
    return siteUrl() + QStringLiteral("/check_update.php?pid=") +
           QString::fromStdString(productId()) + QStringLiteral("&ver=") +
           QString::number(productVersionCode());
}

}  // namespace productlinks
