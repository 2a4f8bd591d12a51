// Values, packed names, texts, the variable and label tables and the value
// stack of an applet, all heap blocks owned by the APPLET record.
#include <cstdlib>
#include <cstring>

#include "applet/applet.h"

uint32_t APPLETMakeVariableName(const char *text) {
  uint32_t name = 0;
  for (int i = 0; i < 4 && text[i] != '\0'; ++i) name |= uint32_t(uint8_t(text[i])) << (8 * i);
  return name;
}

int APPLETGetStringFromString(char *destination, const char *source) {
  int32_t length = APPLETGetStringLength(source);
  std::memcpy(destination, source, size_t(length));
  destination[length] = '\0';
  return 0;
}

// A piece at a time: the NUL is looked for first (nothing after it is
// read), then the end mark before it.
int32_t APPLETGetStringLength(const char *text) {
  constexpr size_t kPiece = 4096;
  size_t length = 0;
  for (;;) {
    size_t n = strnlen(text + length, kPiece);
    if (const void *mark = std::memchr(text + length, APPLET_ENDMARK, n))
      return int32_t(static_cast<const char *>(mark) - text);
    length += n;
    if (n < kPiece) return int32_t(length);
  }
}

char *APPLETNewText(APPLET *applet, const char *content, int64_t length) {
  if (length < 0) length = 0;
  if (length > APPLET_MAXTEXT) return nullptr;
  char *text = static_cast<char *>(APPLETAllocate(applet, size_t(length) + 2, false));
  if (!text) return nullptr;
  if (length > 0) std::memcpy(text, content, size_t(length));
  text[length] = APPLET_ENDMARK;
  text[length + 1] = '\0';
  return text;
}

int APPLETRecordError(APPLET *applet, int code) {
  applet->errorCode = code;
  applet->errorLine = applet->currentLine;
  return code;
}

void APPLETReleaseStackValue(APPLET *applet, VALUE *v) {
  if ((v->flags & VF_OWNED) && v->value != 0) {
    if (v->flags & VF_GRAPHICSTATE) {
      auto *state = reinterpret_cast<GRAPHICSTATE *>(v->value);
      APPLETDropFont(applet, static_cast<HFONT>(ULongToHandle(state->font)));
      if (state->pen) DeleteObject(ULongToHandle(state->pen));
      if (state->brush) DeleteObject(ULongToHandle(state->brush));
    }
    APPLETRelease(applet, reinterpret_cast<void *>(v->value));
  } else if ((v->flags & VF_BITMAP) && v->value != 0) {
    auto bitmap = reinterpret_cast<HBITMAP>(v->value);
    APPLETRefund(applet, APPLETBitmapBytes(bitmap));
    DeleteObject(bitmap);
  }
  v->flags = 0;
  v->value = 0;
}

namespace {

// The first slot for 'name' in a table of 'slotCount' (a power of two)
// slots. Every bit of the name reaches the low bits kept (names of one
// prefix differ only in their high bytes).
uint32_t FirstSlot(uint32_t name, uint32_t slotCount) {
  name ^= name >> 16;
  name *= 0x85EBCA6Bu;
  name ^= name >> 13;
  name *= 0xC2B2AE35u;
  name ^= name >> 16;
  return name & (slotCount - 1);
}

// The slot that holds 'name' or the free one where it would go.
uint32_t SlotOf(const APPLETINDEX &index, uint32_t name) {
  uint32_t mask = index.slotCount - 1;
  uint32_t slot = FirstSlot(name, index.slotCount);
  while (index.slots[slot].entry != 0 && index.slots[slot].name != name) slot = (slot + 1) & mask;
  return slot;
}

// Room for 'wanted' entries in *table of 'count': the entries double (or
// more, to 'wanted') when full and the slots when more than half would be
// in use, each growth counted against the budget. False (the table as it
// was, nothing more counted) when it cannot grow.
bool MakeRoom(APPLET *applet, VALUE **table, int32_t count, APPLETINDEX *index, int32_t wanted) {
  if (wanted > index->capacity) {
    int64_t grown = index->capacity < 8 ? 8 : int64_t(index->capacity) * 2;
    if (grown < wanted) grown = wanted;
    if (grown > INT32_MAX) grown = INT32_MAX;
    uint64_t more = uint64_t(grown - index->capacity) * sizeof(VALUE);
    if (!APPLETCharge(applet, more)) return false;
    auto *entries = static_cast<VALUE *>(std::realloc(*table, size_t(grown) * sizeof(VALUE)));
    if (!entries) {
      APPLETRefund(applet, more);
      return false;
    }
    *table = entries;
    index->capacity = int32_t(grown);
  }
  if (uint64_t(wanted) * 2 <= index->slotCount) return true;
  uint64_t slotCount = index->slotCount < 16 ? 16 : uint64_t(index->slotCount) * 2;
  while (slotCount < uint64_t(wanted) * 2) slotCount *= 2;
  if (slotCount > (uint64_t(1) << 31)) return false;
  if (!APPLETCharge(applet, slotCount * sizeof(APPLETSLOT))) return false;
  auto *slots = static_cast<APPLETSLOT *>(std::calloc(size_t(slotCount), sizeof(APPLETSLOT)));
  if (!slots) {
    APPLETRefund(applet, slotCount * sizeof(APPLETSLOT));
    return false;
  }
  APPLETRefund(applet, uint64_t(index->slotCount) * sizeof(APPLETSLOT));
  std::free(index->slots);
  *index = APPLETINDEX{slots, uint32_t(slotCount), index->capacity};
  for (int32_t i = 0; i < count; ++i) slots[SlotOf(*index, (*table)[i].name)] = APPLETSLOT{(*table)[i].name, i + 1};
  return true;
}

// Adds 'v' to a table unless its name is 0 (4) or already there ('repeated').
// Once an error has been recorded entries cannot be read, so nothing is added.
int AddEntry(APPLET *applet, VALUE **table, int32_t *count, APPLETINDEX *index, const VALUE *v, int repeated) {
  if (v->name == 0) return APPLETRecordError(applet, APPLET_EVALUE);
  if (*count > 0 && applet->errorCode != 0) return applet->errorCode;
  if (*count > 0 && index->slots[SlotOf(*index, v->name)].entry != 0) return APPLETRecordError(applet, repeated);
  if (!MakeRoom(applet, table, *count, index, *count + 1)) return APPLETRecordError(applet, APPLET_EMEMORY);
  (*table)[*count] = *v;
  index->slots[SlotOf(*index, v->name)] = APPLETSLOT{v->name, ++*count};
  return applet->errorCode;
}

// Copies entry 'index' of a table out (toTable false) or in (toTable true).
int AccessEntry(APPLET *applet, VALUE *table, int32_t count, VALUE *v, int32_t index, bool toTable) {
  if (index < 0 || index >= count) return APPLETRecordError(applet, APPLET_EVALUE);
  if (toTable)
    table[index] = *v;
  else
    *v = table[index];
  return applet->errorCode;
}

// Index of the entry named 'name' (names are unique in a table), or -1.
// Finds nothing once an error has been recorded.
int32_t FindEntry(APPLET *applet, const VALUE *table, int32_t count, const APPLETINDEX &index, uint32_t name,
                  VALUE *out) {
  if (applet->errorCode != 0 || count == 0 || index.slotCount == 0) return -1;
  int32_t found = index.slots[SlotOf(index, name)].entry - 1;
  if (found >= 0 && out) *out = table[found];
  return found;
}

// Gives the owned variable 'target' the content of 'source' (both of the
// same kind) in its own storage, so no two variables share a block.
int CopyOwnedContent(APPLET *applet, VALUE *target, const VALUE *source) {
  if (target->value == source->value) return applet->errorCode;
  if (target->flags & VF_ARRAY) {
    size_t length = target->flags >> 16;
    std::memmove(reinterpret_cast<void *>(target->value), reinterpret_cast<const void *>(source->value),
                 length * sizeof(int32_t));
    return applet->errorCode;
  }
  const char *text = reinterpret_cast<const char *>(source->value);
  char *copy = APPLETNewText(applet, text, text ? APPLETGetStringLength(text) : 0);
  if (!copy) return APPLETRecordError(applet, APPLET_EMEMORY);
  APPLETRelease(applet, reinterpret_cast<void *>(target->value));
  target->value = reinterpret_cast<intptr_t>(copy);
  return applet->errorCode;
}

}  // namespace

int32_t APPLETLocateVariable(APPLET *applet, VALUE *out, uint32_t name) {
  return FindEntry(applet, applet->variables, applet->variableCount, applet->variableIndex, name, out);
}

int APPLETAddVariable(APPLET *applet, const VALUE *v) {
  return AddEntry(applet, &applet->variables, &applet->variableCount, &applet->variableIndex, v, APPLET_EDECLARED);
}

int APPLETGetVariable(APPLET *applet, VALUE *out, int32_t index) {
  return AccessEntry(applet, applet->variables, applet->variableCount, out, index, false);
}

int APPLETPutVariable(APPLET *applet, const VALUE *v, int32_t index) {
  return AccessEntry(applet, applet->variables, applet->variableCount, const_cast<VALUE *>(v), index, true);
}

int APPLETFindVariable(APPLET *applet, VALUE *out, uint32_t name) {
  if (FindEntry(applet, applet->variables, applet->variableCount, applet->variableIndex, name, out) < 0)
    return APPLETRecordError(applet, APPLET_EUNDECLARED);
  return 0;
}

// Assignment needs exactly equal kinds and copies only 'value'; between two
// owned variables (texts, arrays of one length) the content is copied.
int APPLETAssignVariable(APPLET *applet, uint32_t name, const VALUE *v) {
  VALUE entry;
  int32_t index = FindEntry(applet, applet->variables, applet->variableCount, applet->variableIndex, name, &entry);
  if (index < 0) return APPLETRecordError(applet, APPLET_EUNDECLARED);
  if (entry.flags != v->flags) return APPLETRecordError(applet, APPLET_EASSIGN);
  if (entry.flags & VF_OWNED) {
    int code = CopyOwnedContent(applet, &entry, v);
    if (code != 0) return code;
  } else {
    entry.value = v->value;
  }
  return APPLETPutVariable(applet, &entry, index);
}

int APPLETReserveLabels(APPLET *applet, int32_t count) {
  if (!MakeRoom(applet, &applet->labels, applet->labelCount, &applet->labelIndex, count))
    return APPLETRecordError(applet, APPLET_EMEMORY);
  return applet->errorCode;
}

int APPLETAddLabel(APPLET *applet, const VALUE *v) {
  return AddEntry(applet, &applet->labels, &applet->labelCount, &applet->labelIndex, v, APPLET_ELABELDECLARED);
}

int APPLETGetLabel(APPLET *applet, VALUE *out, int32_t index) {
  return AccessEntry(applet, applet->labels, applet->labelCount, out, index, false);
}

int APPLETFindLabel(APPLET *applet, VALUE *out, uint32_t name) {
  if (FindEntry(applet, applet->labels, applet->labelCount, applet->labelIndex, name, out) < 0)
    return APPLETRecordError(applet, APPLET_ENOLABEL);
  return applet->errorCode;
}

void APPLETReleaseTable(APPLET *applet, VALUE **table, APPLETINDEX *index) {
  APPLETRefund(applet, uint64_t(index->capacity) * sizeof(VALUE) + uint64_t(index->slotCount) * sizeof(APPLETSLOT));
  std::free(*table);
  std::free(index->slots);
  *table = nullptr;
  *index = APPLETINDEX{};
}

int APPLETPush(APPLET *applet, const VALUE *v) {
  if (applet->stackDepth + 1 >= applet->stackCapacity) return APPLETRecordError(applet, APPLET_ESTACK);
  if (!applet->valueStack) return APPLETRecordError(applet, APPLET_EMEMORY);
  applet->valueStack[applet->stackDepth++] = *v;
  return applet->errorCode;
}

int APPLETPop(APPLET *applet, VALUE *out) {
  if (applet->stackDepth <= 0) return APPLETRecordError(applet, APPLET_ESTACK);
  if (!applet->valueStack) return APPLETRecordError(applet, APPLET_EMEMORY);
  *out = applet->valueStack[--applet->stackDepth];
  return applet->errorCode;
}
