// The Ogg Vorbis decoder of compressed sounds: stb_vorbis (Debian's
// libstb-dev), compiled from the same source for both targets, without its
// file and push-data interfaces. src/sound/stream.cpp is its one user.
#define STB_VORBIS_NO_STDIO 1
#define STB_VORBIS_NO_PUSHDATA_API 1
#include <stb_vorbis.h>
