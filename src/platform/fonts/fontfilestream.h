#pragma once

// FreeType opens a font file by mapping all of it. Reading a glyph then touches one page of the
// file, and the kernel maps the 64 KB around it that the page cache holds, so a CJK collection
// (19 MB a face) leaves several MB of the file resident in the process for a few hundred glyphs
// on screen. This binary's own FT_New_Face (exported, so it is the one every library in the
// process calls) opens the file as a stream read with pread instead: FreeType keeps what it
// copies out of the file (a few tables), nothing stays mapped.
//
// Linking: the object must be in the executable itself, with the symbol exported; linking the
// platform_fonts object library does both.
namespace fontfilestream {
// True when FT_New_Face in this process is this file's.
bool active();
}
