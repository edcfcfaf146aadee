/*
 * Maps a record type number to the name its format gives it by expanding each format's X-macro
 * list into switch cases. A number the list lacks is spelled out after the format's label: in
 * decimal for EMF, and as four hex digits for WMF and EMF+.
 */
#include "formats/metafile/RecordNames.h"

#include <cstdio>

#include "formats/metafile/emfplus/EmfPlusRecords.h"
#include "formats/metafile/EmfRecords.h"
#include "formats/metafile/WmfRecords.h"

namespace formats {

namespace {

// Each list entry becomes a case that returns its name as a string literal.
#define ORBISA_RECORD_NAME(name, number) \
    case number: return #name;

const char* wmfName(uint32_t type)
{
    switch (type) { ORBISA_WMF_RECORDS(ORBISA_RECORD_NAME) }
    return nullptr;
}

const char* emfName(uint32_t type)
{
    switch (type) { ORBISA_EMF_RECORDS(ORBISA_RECORD_NAME) }
    return nullptr;
}

const char* emfPlusName(uint32_t type)
{
    switch (type) { ORBISA_EMFPLUS_RECORDS(ORBISA_RECORD_NAME) }
    return nullptr;
}

#undef ORBISA_RECORD_NAME

}  // namespace

std::string recordName(RecordFormat format, uint32_t type)
{
    const char* name = format == RecordFormat::Wmf ? wmfName(type)
                       : format == RecordFormat::Emf ? emfName(type)
                                                     : emfPlusName(type);
    if (name) return name;
    char number[32];
    std::snprintf(number, sizeof number, format == RecordFormat::Emf ? "%u" : "0x%04X", unsigned(type));
    return std::string(format == RecordFormat::Wmf ? "WMF record " : format == RecordFormat::Emf ? "EMF record " : "EMF+ record ") + number;
}

}  // namespace formats
