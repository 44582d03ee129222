#pragma once

// Older versions stored a place to send as the user gave it, links and all,
// while the sender now opens places following no link: such a bookmark
// (a file under a linked folder, say) would be refused until shared again.
// Once per data directory, each stored send bookmark is rewritten with its
// links resolved as they lead at that moment, and a marker file records
// that it was done, so a link put on the way later is never taken in.
// Bookmarks that no longer resolve are left as they are. Errors are ignored:
// a bookmark left unresolved is only refused, as before.
void upgradeSendBookmarks();
