// Which reparse points the Windows host takes for links.
#pragma once

#include <windows.h>

namespace varnel {

// Symbolic links, junctions and every other reparse point that stands for
// another name (a name surrogate) are links: never entered, never written
// over. The rest (deduplicated files, cloud placeholders) are ordinary files
// and folders to the user. A reparse point without a tag is a link too: Wine
// shows a symbolic link of the Unix file system that way.
inline bool IsLinkReparseTag(DWORD tag) { return tag == 0 || IsReparseTagNameSurrogate(tag); }

}  // namespace varnel
