#pragma once
// The names MS-WMF, MS-EMF and MS-EMFPLUS give the record types, for the
// statistic of records a file holds that are not drawn.
#include <cstdint>
#include <string>

namespace formats {

enum class RecordFormat : uint8_t { Wmf, Emf, EmfPlus };

// "EMR_SETROP2", or the number when the type has no name.
std::string recordName(RecordFormat format, uint32_t type);

}  // namespace formats
