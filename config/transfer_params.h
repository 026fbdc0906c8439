// The parameter block that every engine entry point receives by address.
#pragma once

#include <cstddef>
#include <cstdint>
#include <type_traits>

namespace pentrel {

// Field order is the engine's, not the order of the Java arguments (param4 before param3,
// param6 before param5). The two text fields are pointers of the platform's width.
struct TransferParams {
    std::int32_t param1;
    std::int32_t param2;
    std::int32_t param4;
    std::int32_t param3;
    std::int32_t fixedOne;
    std::int32_t param6;
    const char16_t* text;
    const char16_t* emptyText;
    std::int32_t param5;
};

inline constexpr std::size_t kPointerBytes = sizeof(void*);

static_assert(std::is_standard_layout_v<TransferParams> &&
              std::is_trivially_copyable_v<TransferParams>);
static_assert(offsetof(TransferParams, param1) == 0);
static_assert(offsetof(TransferParams, param2) == 4);
static_assert(offsetof(TransferParams, param4) == 8);
static_assert(offsetof(TransferParams, param3) == 12);
static_assert(offsetof(TransferParams, fixedOne) == 16);
static_assert(offsetof(TransferParams, param6) == 20);
static_assert(offsetof(TransferParams, text) == 24);
static_assert(offsetof(TransferParams, emptyText) == 24 + kPointerBytes);
static_assert(offsetof(TransferParams, param5) == 24 + 2 * kPointerBytes);
// 36 bytes without padding where pointers are 32 bits (the 32-bit Windows engine); 48 with the
// tail padding of 64-bit platforms.
static_assert(sizeof(TransferParams) == (kPointerBytes == 4 ? 36 : 48));
static_assert(kPointerBytes == 4 || kPointerBytes == 8);

}  // namespace pentrel
