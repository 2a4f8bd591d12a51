// The Windows player's image as kvamake changes it: the PE headers and
// resource tables read with every offset checked, the two name slots
// rewritten in place (the image keeps its size and layout), the checksum.
#include "pe_image.h"

#include <cstring>

#include "platform/posix/kernel/codepage.h"
#include "resources/resources.h"

namespace kvamake {

namespace {

constexpr uint32_t kRtString = 6, kRtVersion = 16;
constexpr uint32_t kNameBlock = IDS_SAVER_NAME / 16 + 1;  // the string block of IDs 0..15
constexpr uint32_t kSubdirectory = 0x80000000u;
constexpr char kDefaultName[] = "KVA Screen Saver";

bool In(size_t size, size_t at, size_t n) { return at <= size && n <= size - at; }
size_t Align4(size_t v) { return (v + 3) & ~size_t(3); }

struct PeHeaders {
  size_t checksumAt = 0;
  size_t sections = 0, sectionCount = 0;  // the section table
  uint32_t resourceRva = 0, resourceSize = 0;
};

// The headers of a PE32 or PE32+ image; false when 'b' is none.
bool ReadHeaders(const uint8_t *b, size_t size, PeHeaders *pe) {
  if (size < 0x40 || b[0] != 'M' || b[1] != 'Z') return false;
  size_t at = Get32(b + 0x3C);
  if (!In(size, at, 24 + 2) || std::memcmp(b + at, "PE\0\0", 4) != 0) return false;
  size_t optional = at + 24, optionalSize = Get16(b + at + 20);
  uint32_t magic = Get16(b + optional);
  size_t countAt = magic == 0x10B ? 92 : magic == 0x20B ? 108 : 0;
  if (countAt == 0 || !In(size, optional, optionalSize) || optionalSize < countAt + 4 + 3 * 8) return false;
  pe->checksumAt = optional + 64;
  pe->sections = optional + optionalSize;
  pe->sectionCount = Get16(b + at + 6);
  if (!In(size, pe->sections, pe->sectionCount * 40)) return false;
  if (Get32(b + optional + countAt) > 2) {
    pe->resourceRva = Get32(b + optional + countAt + 4 + 2 * 8);
    pe->resourceSize = Get32(b + optional + countAt + 4 + 2 * 8 + 4);
  }
  return true;
}

// The file offset of 'count' bytes at 'rva', all inside one section's raw
// data; false when they are not.
bool FileOffset(const Bytes &b, const PeHeaders &pe, uint32_t rva, size_t count, size_t *at) {
  for (size_t i = 0; i < pe.sectionCount; ++i) {
    const uint8_t *s = b.data() + pe.sections + 40 * i;
    uint32_t va = Get32(s + 12), raw = Get32(s + 16), pointer = Get32(s + 20);
    if (rva < va || rva - va >= raw) continue;
    if (count > raw - (rva - va) || !In(b.size(), size_t(pointer) + (rva - va), count)) return false;
    *at = size_t(pointer) + (rva - va);
    return true;
  }
  return false;
}

// In the resource directory at 'dir' (file offset; the tables end at
// 'limit'), the entry with the integer name 'id' (any entry when 'id' is 0):
// its offset field; false when there is none.
bool DirectoryEntry(const Bytes &b, size_t limit, size_t dir, uint32_t id, uint32_t *field) {
  if (!In(limit, dir, 16)) return false;
  size_t count = size_t(Get16(b.data() + dir + 12)) + Get16(b.data() + dir + 14);
  if (!In(limit, dir + 16, count * 8)) return false;
  for (size_t i = 0; i < count; ++i) {
    const uint8_t *e = b.data() + dir + 16 + 8 * i;
    if (id == 0 || Get32(e) == id) {
      *field = Get32(e + 4);
      return true;
    }
  }
  return false;
}

// The file offset and size of resource 'type'/'id' (its first language).
bool FindResource(const Bytes &b, const PeHeaders &pe, uint32_t type, uint32_t id, size_t *at, size_t *size) {
  size_t base;
  if (pe.resourceSize == 0 || !FileOffset(b, pe, pe.resourceRva, pe.resourceSize, &base)) return false;
  size_t limit = base + pe.resourceSize;
  uint32_t field = 0;
  const uint32_t path[3] = {type, id, 0};
  size_t dir = base;
  for (int level = 0; level < 3; ++level) {
    if (!DirectoryEntry(b, limit, dir, path[level], &field)) return false;
    bool sub = (field & kSubdirectory) != 0;
    if (sub != (level < 2)) return false;
    dir = base + (field & ~kSubdirectory);
  }
  if (!In(limit, dir, 16)) return false;
  *size = Get32(b.data() + dir + 4);
  return FileOffset(b, pe, Get32(b.data() + dir), *size, at);
}

// The title as UTF-16 units, at most 'room' of them (never half a pair);
// line ends and tabs become spaces. '*cut' tells whether it was shortened.
std::u16string Utf16Name(const std::string &title, size_t room, bool *cut) {
  std::u16string out;
  *cut = false;
  for (size_t i = 0; i < title.size();) {
    uint32_t cp = 0;
    size_t n = KvaUtf8Decode(title.data() + i, title.size() - i, &cp);
    if (n == 0) {
      cp = 0xFFFD;
      n = 1;
    }
    i += n;
    if (cp < 0x20) cp = ' ';
    size_t units = cp >= 0x10000 ? 2 : 1;
    if (out.size() + units > room) {
      *cut = true;
      break;
    }
    if (units == 2) {
      out += char16_t(0xD800 + ((cp - 0x10000) >> 10));
      out += char16_t(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += char16_t(cp);
    }
  }
  return out;
}

void PutUnits(uint8_t *p, const std::u16string &s) {
  for (size_t i = 0; i < s.size(); ++i) {
    p[2 * i] = uint8_t(s[i]);
    p[2 * i + 1] = uint8_t(s[i] >> 8);
  }
}

// The string block of IDs 0..15 holds string 1 and string 15 (the room),
// every other one empty; the title fits where the two are.
constexpr size_t kBlockStrings = 16;
size_t StringRoom(const uint8_t *p, size_t size) {
  size_t at = 0;
  for (size_t k = 0; k < kBlockStrings; ++k) {
    if (!In(size, at, 2)) return 0;
    size_t length = Get16(p + at);
    if (length != 0 && k != IDS_SAVER_NAME && k != IDS_NAME_ROOM) return 0;
    if (!In(size, at + 2, 2 * length)) return 0;
    at += 2 + 2 * length;
  }
  return (size - 2 * kBlockStrings) / 2;
}

// Rewrites the block: string 1 the name, strings 2..14 empty, string 15 the
// spaces that are left.
void WriteStringBlock(uint8_t *p, size_t size, const std::u16string &name) {
  std::memset(p, 0, size);
  p[2] = uint8_t(name.size());
  p[3] = uint8_t(name.size() >> 8);
  PutUnits(p + 4, name);
  size_t roomAt = 4 + 2 * name.size() + 2 * (IDS_NAME_ROOM - IDS_SAVER_NAME - 1);
  size_t room = (size - roomAt - 2) / 2;
  p[roomAt] = uint8_t(room);
  p[roomAt + 1] = uint8_t(room >> 8);
  PutUnits(p + roomAt + 2, std::u16string(room, u' '));
}

// A node of the version resource at 'at' (from the resource's start).
struct VersionNode {
  size_t at = 0, length = 0, valueAt = 0, childrenAt = 0;
  std::u16string key;
};

bool ReadNode(const uint8_t *p, size_t size, size_t at, VersionNode *n) {
  if (!In(size, at, 6)) return false;
  n->at = at;
  n->length = Get16(p + at);
  size_t valueLength = Get16(p + at + 2), type = Get16(p + at + 4);
  if (n->length < 6 || !In(size, at, n->length)) return false;
  n->key.clear();
  size_t k = at + 6;
  for (; k + 2 <= at + n->length && Get16(p + k) != 0; k += 2) n->key += char16_t(Get16(p + k));
  if (k + 2 > at + n->length) return false;
  n->valueAt = Align4(k + 2);
  n->childrenAt = Align4(n->valueAt + (type == 1 ? 2 * valueLength : valueLength));
  return true;
}

// The child of 'parent' whose key is 'key' (the first child when empty).
bool Child(const uint8_t *p, size_t size, const VersionNode &parent, const std::u16string &key, VersionNode *out) {
  for (size_t at = parent.childrenAt; at + 6 <= parent.at + parent.length;) {
    if (!ReadNode(p, size, at, out)) return false;
    if (key.empty() || out->key == key) return true;
    at = Align4(at + out->length);
  }
  return false;
}

std::u16string Units(const char *ascii) { return std::u16string(ascii, ascii + std::strlen(ascii)); }

// Writes a string node at 'at': 'key', then 'value' and its NUL; its length.
size_t WriteStringNode(uint8_t *p, size_t at, const std::u16string &key, const std::u16string &value) {
  size_t valueAt = Align4(at + 6 + 2 * (key.size() + 1));
  size_t length = valueAt - at + 2 * (value.size() + 1);
  p[at] = uint8_t(length);
  p[at + 1] = uint8_t(length >> 8);
  p[at + 2] = uint8_t(value.size() + 1);
  p[at + 3] = uint8_t((value.size() + 1) >> 8);
  p[at + 4] = 1;
  PutUnits(p + at + 6, key);
  PutUnits(p + valueAt, value);
  return length;
}

// The FileDescription node and the room node after it: where the pair
// starts and ends.
bool VersionSlot(const uint8_t *p, size_t size, size_t *start, size_t *end) {
  VersionNode root, info, table, description, room;
  if (!ReadNode(p, size, 0, &root) || !Child(p, size, root, Units("StringFileInfo"), &info) ||
      !Child(p, size, info, u"", &table) || !Child(p, size, table, Units("FileDescription"), &description) ||
      !ReadNode(p, size, Align4(description.at + description.length), &room) || room.key != Units(KVA_NAME_ROOM_KEY) ||
      room.at + room.length > table.at + table.length)
    return false;
  *start = description.at;
  *end = room.at + room.length;
  return true;
}

// Where the room node starts when FileDescription holds 'units' units.
size_t RoomNodeAt(size_t start, size_t units) {
  size_t valueAt = Align4(start + 6 + 2 * (Units("FileDescription").size() + 1));
  return Align4(valueAt + 2 * (units + 1));
}

size_t RoomValueAt(size_t roomAt) { return Align4(roomAt + 6 + 2 * (Units(KVA_NAME_ROOM_KEY).size() + 1)); }

// The most units FileDescription can hold in the pair from 'start' to
// 'end' with the room node (at least its NUL) still after it.
size_t VersionRoom(size_t start, size_t end) {
  size_t units = (end - start) / 2;
  while (units > 0 && RoomValueAt(RoomNodeAt(start, units)) + 2 > end) --units;
  return units;
}

void WriteVersionSlot(uint8_t *p, size_t start, size_t end, const std::u16string &name) {
  std::memset(p + start, 0, end - start);
  WriteStringNode(p, start, Units("FileDescription"), name);
  size_t roomAt = RoomNodeAt(start, name.size());
  WriteStringNode(p, roomAt, Units(KVA_NAME_ROOM_KEY), std::u16string((end - RoomValueAt(roomAt)) / 2 - 1, u' '));
}

}  // namespace

bool IsPeImage(const Bytes &image) {
  PeHeaders pe;
  return ReadHeaders(image.data(), image.size(), &pe);
}

std::string NamePlayerCopy(Bytes &image, const std::string &title, const std::string &player) {
  PeHeaders pe;
  if (!ReadHeaders(image.data(), image.size(), &pe)) return "";
  size_t stringsAt = 0, stringsSize = 0, versionAt = 0, versionSize = 0, start = 0, end = 0;
  size_t stringRoom = 0;
  bool found = FindResource(image, pe, kRtString, kNameBlock, &stringsAt, &stringsSize) &&
               (stringRoom = StringRoom(image.data() + stringsAt, stringsSize)) > 0 &&
               FindResource(image, pe, kRtVersion, 1, &versionAt, &versionSize) &&
               VersionSlot(image.data() + versionAt, versionSize, &start, &end);
  if (!found)
    throw Failure(player, 0,
                  "this Windows player keeps no room for the saver's name (string " + std::to_string(IDS_NAME_ROOM) +
                      " and the version's " KVA_NAME_ROOM_KEY "); use a player built from this source tree");
  size_t versionRoom = VersionRoom(start, end);
  bool cut = false;
  std::u16string name = Utf16Name(title.empty() ? kDefaultName : title, std::min(stringRoom, versionRoom), &cut);
  WriteStringBlock(image.data() + stringsAt, stringsSize, name);
  WriteVersionSlot(image.data() + versionAt, start, end, name);
  return cut ? "the title is longer than the name Windows lists, which keeps its first " + std::to_string(name.size()) +
                   " UTF-16 units"
             : "";
}

bool BeginPeSum(PeSum *sum, const uint8_t *head, size_t size) {
  PeHeaders pe;
  if (!ReadHeaders(head, size, &pe)) return false;
  *sum = PeSum{};
  sum->checksumAt = pe.checksumAt;
  return true;
}

void AddToPeSum(PeSum *sum, const uint8_t *bytes, size_t size) {
  for (size_t k = 0; k < size; ++k, ++sum->size) {
    uint32_t b = sum->size - sum->checksumAt < 4 ? 0 : bytes[k];  // the field counts as zero
    sum->words += sum->size & 1 ? b << 8 : b;
  }
}

uint32_t PeSumValue(const PeSum &sum) {
  uint64_t folded = sum.words;
  while (folded >> 16) folded = (folded & 0xFFFF) + (folded >> 16);
  return uint32_t(folded + sum.size);
}

}  // namespace kvamake
