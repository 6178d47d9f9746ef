/* The public header as a C host sees it: the same layout as in C++. */
#include <stddef.h>

#include "NorvashSDK.h"

/* Builds one row: the name "rec.f" by string pasting, the offset, and the field's size. The size
   comes from a null pointer inside sizeof, which is never evaluated. */
#define FIELD(rec, f) {#rec "." #f, offsetof(rec, f), sizeof(((rec*)0)->f)}

struct CField {
  const char* name;
  size_t offset;
  size_t size;
};

/* Compiled as C, so these are the C compiler's offsets for the shared header. */
static const struct CField kFields[] = {
    FIELD(SdkDeviceInfo, xCount),   FIELD(SdkDeviceInfo, yCount), FIELD(SdkDeviceInfo, maxPoints),
    FIELD(SdkDeviceInfo, model),    FIELD(SdkDeviceInfo, checksum), FIELD(SdkDeviceInfo, version),
    FIELD(HotKeyInfo, enabled),     FIELD(HotKeyInfo, reserved),  FIELD(HotKeyInfo, x1),
    FIELD(HotKeyInfo, y1),          FIELD(HotKeyInfo, x2),        FIELD(HotKeyInfo, y2),
    FIELD(HotKeyPoint, x),          FIELD(HotKeyPoint, y),        FIELD(PenStatus, slot),
};

size_t sdk_c_record_size(const char* record);
size_t sdk_c_field_count(void);
const char* sdk_c_field(size_t i, size_t* offset, size_t* size);

size_t sdk_c_record_size(const char* record) {
  switch (record[0]) {
    case 'S': return sizeof(SdkDeviceInfo);
    /* Tells HotKeyInfo from HotKeyPoint by the seventh character, 'I' or 'P'. Any other name
       beginning with H gets the HotKeyPoint size. */
    case 'H': return record[6] == 'I' ? sizeof(HotKeyInfo) : sizeof(HotKeyPoint);
    case 'P': return sizeof(PenStatus);
    default: return 0;
  }
}

size_t sdk_c_field_count(void) { return sizeof kFields / sizeof kFields[0]; }

/* i must be below sdk_c_field_count(). */
const char* sdk_c_field(size_t i, size_t* offset, size_t* size) {
  *offset = kFields[i].offset;
  *size = kFields[i].size;
  return kFields[i].name;
}
