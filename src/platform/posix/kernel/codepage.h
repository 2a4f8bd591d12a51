// The system's 8-bit code page (Windows-1252) and UTF-8: the conversions
// the registry file, the fonts and the keyboard's characters share.
#pragma once
#include <cstddef>
#include <cstdint>
#include <string>

// The code page's byte for a code point, or -1 when it has none (the C1
// controls of the five unassigned bytes give those bytes back).
int KvaCodePageByteOf(uint32_t codePoint);

// The same, '?' when the code page has none.
char KvaCodePageByte(uint32_t codePoint);

// The code point of a code page byte (the five unassigned bytes of
// 0x80..0x9F stand for the C1 controls of the same value).
uint32_t KvaCodePagePoint(unsigned char byte);

// Decodes the UTF-8 sequence at s[0..n): its length, with the code point in
// *codePoint; 0 when it is not one (a byte that starts no valid sequence, a
// truncated one, an overlong form, a surrogate or beyond U+10FFFF).
size_t KvaUtf8Decode(const char *s, size_t n, uint32_t *codePoint);

// Appends the UTF-8 form of a code point (U+FFFD for a surrogate or one
// beyond U+10FFFF).
void KvaUtf8Append(std::string *out, uint32_t codePoint);
