#pragma once

#include <QString>

// The product's web pages, all on the product's own site.
namespace productlinks {

// The site, as shown in the About box.
QString siteUrl();
// The help page the Help command opens.
QString helpUrl();
// The update check for this product and version, opened from the About box.
QString updateCheckUrl();

}  // namespace productlinks
