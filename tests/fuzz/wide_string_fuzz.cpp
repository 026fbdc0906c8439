// libFuzzer target: the bridge's UTF-16 copy takes any Java string, of any length and any units
// (lone surrogates and U+0000 included), and hands the engine its exact units with a zero after
// them; it refuses a string that holds U+0000, and one too long for the buffer without touching
// the buffer.
//
// Input: little-endian UTF-16 units; a length byte up front stretches the string past the limit
// by repeating the units, so both sides of 1254 units are reached from small inputs.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "fake_jni.h"
#include "wide_string.h"

namespace {

[[noreturn]] void Fail() {
    std::abort();
}

constexpr char16_t kUntouched = 0xA5A5;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1) return 0;
    const std::size_t repeats = 1 + data[0] % 16;
    std::u16string units;
    for (std::size_t i = 1; i + 1 < size; i += 2) {
        units += static_cast<char16_t>(data[i] | (data[i + 1] << 8));
    }
    std::u16string string;
    for (std::size_t i = 0; i < repeats; ++i) string += units;

    fakejni::Environment vm;
    const jstring java = vm.NewString(string);
    pentrel::WideBuffer buffer;
    buffer.fill(kUntouched);
    const bool copied = pentrel::CopyUtf16(vm.env(), java, buffer);

    const bool fits = string.size() <= static_cast<std::size_t>(pentrel::kMaxWideUnits);
    const bool holdsZero = string.find(u'\0') != std::u16string::npos;
    if (copied != (fits && !holdsZero)) Fail();
    if (copied) {
        if (string.compare(0, string.size(), buffer.data(), string.size()) != 0) Fail();
        if (buffer[string.size()] != u'\0') Fail();
    } else if (!fits) {
        for (char16_t unit : buffer) {
            if (unit != kUntouched) Fail();
        }
    }
    // Nothing borrowed from the VM stays out, and no call broke the VM's rules.
    if (vm.utfHeld() != 0 || vm.misuses() != 0 || vm.exceptionPending()) Fail();
    return 0;
}
