#include "gedcom/Charsets.h"

unsigned char ToWindows1252(int32_t) { return '?'; }
void DecodeAnselText(char*) {}
CharsetDecoder::CharsetDecoder() : byteTable_{} {}
CharsetDecoder::~CharsetDecoder() = default;
void CharsetDecoder::Select(ValueCharset charset) { charset_ = charset; }
void CharsetDecoder::Decode(char*) const {}
