// kvamake's side of show extensions (the XTND records of showfile/extension.h):
// making records, and describing them for info and extract.
#pragma once
#include <string>
#include <utility>
#include <vector>

#include "kvamake.h"

namespace kvamake {

struct ExtensionRecord {
  uint32_t id = 0;
  Bytes data;
};

// Appends one record to `records` (the bytes an XTND block holds).
void AddExtensionRecord(Bytes &records, uint32_t id, const void *data, size_t size);
template <typename T>
void AddExtensionRecord(Bytes &records, uint32_t id, const T &value) {
  AddExtensionRecord(records, id, &value, sizeof value);
}

// The records of `records`, in order; empty when they are not whole.
std::vector<ExtensionRecord> ExtensionRecords(const Bytes &records);
// The data of record `id`, or null.
const Bytes *FindExtensionRecord(const std::vector<ExtensionRecord> &records, uint32_t id);

// The four letters of a record identifier or block tag ('?' for a byte
// that is not printable ASCII).
std::string RecordName(uint32_t id);

// The manifest key that asks for record `id` (for `build --classic`'s
// error), or the record's letters when no key does.
std::string ExtensionKey(uint32_t id);

// Whether `build --classic` drops record `id` rather than refusing the key
// that asked for it: a record that only refines what the classic show
// already does (FIT: a picture fitted when the saver is built is fitted
// again where it plays).
bool ExtensionOptional(uint32_t id);

// `records` without the optional records.
Bytes WithoutOptionalRecords(const Bytes &records);

// The records as a JSON array of objects: {"record": "TRAN", ...its fields}.
std::string ExtensionJson(const Bytes &records);

// The manifest lines (`key = value\n`) that ask for the records of a block
// of `tag` again; records that no key writes are left out (the block plays
// its classic form). Text records (UTF8, TITL, DESC) are for the caller.
std::string ExtensionManifestLines(const Bytes &records, uint32_t tag);

}  // namespace kvamake
