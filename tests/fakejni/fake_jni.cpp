/*
 * Plays the Java VM for native code by filling a JNI function table with a trap and then putting
 * working functions in ten of its slots. Each of these enters through Enter or EnterExceptionSafe,
 * which check the JNIEnv pointer against the one live environment and count the call. The handles
 * given out are plain pointers to objects that the environment owns, so they are valid only while
 * it lives. Most wrong uses are counted and answered with a harmless result, so that a test can
 * examine them afterwards; a trapped slot or a foreign JNIEnv ends the process.
 */
#include "fake_jni.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace fakejni {

// Both forms are made once, when the string is created, so GetStringUTFChars hands out the same
// pointer each time and the release can compare against it.
struct Environment::String {
    std::u16string units;
    std::string modifiedUtf8;
};

struct Environment::CharArray {
    std::u16string chars;
};

namespace {

// The static JNI functions get no object, so they find theirs here. Null before the first
// environment and after its end.
Environment* current = nullptr;

// A VM zeroes a new array; this marker shows any char the library leaves unwritten.
constexpr char16_t kUnwritten = 0xDEAD;

// Reached through any slot of the table that the libraries have no business calling.
void JNICALL UnexpectedCall() {
    std::printf("FAILED: the library called a JNI function outside its set\n");
    // _Exit need not flush stdio, so without this the message could be lost.
    std::fflush(stdout);
    std::_Exit(3);
}

// memcpy wants valid pointers even for no units; a library may pass null with a length of 0.
void CopyUnits(void* to, const void* from, jsize len) {
    if (len > 0) std::memcpy(to, from, static_cast<std::size_t>(len) * sizeof(jchar));
}

// The VM's modified UTF-8: every UTF-16 unit on its own, U+0000 as two bytes.
std::string ModifiedUtf8(const std::u16string& units) {
    std::string out;
    for (char16_t unit : units) {
        const unsigned u = unit;
        // Zero is kept out of the one-byte branch and becomes C0 80 below. The result therefore
        // has no zero byte inside, and c_str() shows the whole string.
        if (u != 0 && u < 0x80) {
            out += static_cast<char>(u);
        } else if (u < 0x800) {
            // Two bytes carry 5 and 6 bits: U+00E9 gives C3 A9.
            out += static_cast<char>(0xC0 | (u >> 6));
            out += static_cast<char>(0x80 | (u & 0x3F));
        } else {
            // Surrogates come here one by one, so a pair takes six bytes, not four: D83D DE00
            // becomes ED A0 BD ED B8 80.
            out += static_cast<char>(0xE0 | (u >> 12));
            out += static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (u & 0x3F));
        }
    }
    return out;
}

}  // namespace

Environment::Environment() : table_{}, env_{} {
    void** slots = reinterpret_cast<void**>(&table_);
    const std::size_t count = sizeof(table_) / sizeof(void*);
    // The trap goes in before the assignments below, which overwrite it; in the reverse order the
    // working functions would be lost. The reserved slots stay null from the initializer.
    for (std::size_t i = 4; i < count; ++i) {  // the first four are reserved
        slots[i] = reinterpret_cast<void*>(&UnexpectedCall);
    }
    table_.GetArrayLength = &GetArrayLength;
    table_.GetCharArrayRegion = &GetCharArrayRegion;
    table_.NewCharArray = &NewCharArrayCall;
    table_.SetCharArrayRegion = &SetCharArrayRegion;
    table_.GetStringLength = &GetStringLength;
    table_.GetStringRegion = &GetStringRegion;
    table_.GetStringUTFLength = &GetStringUTFLength;
    table_.GetStringUTFChars = &GetStringUTFChars;
    table_.ReleaseStringUTFChars = &ReleaseStringUTFChars;
    table_.ExceptionCheck = &ExceptionCheck;
    env_.functions = &table_;
    current = this;
}

Environment::~Environment() {
    current = nullptr;
}

Environment& Environment::EnterExceptionSafe(JNIEnv* env) {
    // Compares addresses, so a JNIEnv kept from an earlier environment or copied elsewhere is
    // refused.
    if (current == nullptr || env != &current->env_) UnexpectedCall();
    ++current->counts_.calls;
    return *current;
}

Environment& Environment::Enter(JNIEnv* env) {
    Environment& self = EnterExceptionSafe(env);
    // The misuse is only counted; the call still goes on and gives its usual result.
    if (self.exceptionPending_) ++self.misuses_;
    return self;
}

jstring Environment::NewString(const std::u16string& units) {
    // The vector holds pointers, so its growth moves those and not the strings, and earlier
    // handles stay valid.
    strings_.push_back(std::make_unique<String>(String{units, ModifiedUtf8(units)}));
    return reinterpret_cast<jstring>(strings_.back().get());
}

jcharArray Environment::NewCharArray(const std::u16string& chars) {
    // Serves both the tests and NewCharArrayCall. The call counts are kept in the latter, so
    // arrays made by a test do not show in them.
    arrays_.push_back(std::make_unique<CharArray>(CharArray{chars}));
    return reinterpret_cast<jcharArray>(arrays_.back().get());
}

std::u16string Environment::Chars(jcharArray array) const {
    return array == nullptr ? std::u16string() : reinterpret_cast<CharArray*>(array)->chars;
}

bool Environment::InBounds(jsize start, jsize len, std::size_t size) {
    // Subtracts only once start is known to be within size, so nothing wraps or overflows. With
    // size 5, start 5 and len 0 pass, while start 4 and len 2 fail because only 1 char is left.
    const bool ok = start >= 0 && len >= 0 && static_cast<std::size_t>(start) <= size &&
                    static_cast<std::size_t>(len) <= size - static_cast<std::size_t>(start);
    if (!ok) ++misuses_;
    return ok;
}

jsize JNICALL Environment::GetArrayLength(JNIEnv* env, jarray array) {
    Environment& self = Enter(env);
    if (array == nullptr) {
        ++self.misuses_;
        return 0;
    }
    return static_cast<jsize>(reinterpret_cast<CharArray*>(array)->chars.size());
}

void JNICALL Environment::GetCharArrayRegion(JNIEnv* env, jcharArray array, jsize start, jsize len,
                                             jchar* buf) {
    Environment& self = Enter(env);
    // Counted before the checks, so a refused read counts as well.
    ++self.counts_.regionReads;
    if (array == nullptr) {
        ++self.misuses_;
        return;
    }
    const std::u16string& chars = reinterpret_cast<CharArray*>(array)->chars;
    // A refused range leaves buf untouched and adds one misuse, but sets no pending exception.
    if (!self.InBounds(start, len, chars.size())) return;
    CopyUnits(buf, chars.data() + start, len);
}

jcharArray JNICALL Environment::NewCharArrayCall(JNIEnv* env, jsize len) {
    Environment& self = Enter(env);
    ++self.counts_.newCharArrays;
    if (len < 0) {
        ++self.misuses_;
        return nullptr;
    }
    // Tested after the length, so a negative length is a misuse and not a simulated failure. The
    // pending exception makes later calls through Enter count as misuses.
    if (self.failNewCharArray_) {
        self.exceptionPending_ = true;
        return nullptr;
    }
    return self.NewCharArray(std::u16string(static_cast<std::size_t>(len), kUnwritten));
}

void JNICALL Environment::SetCharArrayRegion(JNIEnv* env, jcharArray array, jsize start, jsize len,
                                             const jchar* buf) {
    Environment& self = Enter(env);
    ++self.counts_.regionWrites;
    if (array == nullptr) {
        ++self.misuses_;
        return;
    }
    std::u16string& chars = reinterpret_cast<CharArray*>(array)->chars;
    if (!self.InBounds(start, len, chars.size())) return;
    CopyUnits(&chars[static_cast<std::size_t>(start)], buf, len);
}

jsize JNICALL Environment::GetStringLength(JNIEnv* env, jstring string) {
    Environment& self = Enter(env);
    if (string == nullptr) {
        ++self.misuses_;
        return 0;
    }
    // Counts UTF-16 units, so a surrogate pair counts as 2.
    return static_cast<jsize>(reinterpret_cast<String*>(string)->units.size());
}

void JNICALL Environment::GetStringRegion(JNIEnv* env, jstring string, jsize start, jsize len,
                                          jchar* buf) {
    Environment& self = Enter(env);
    if (string == nullptr) {
        ++self.misuses_;
        return;
    }
    const std::u16string& units = reinterpret_cast<String*>(string)->units;
    if (!self.InBounds(start, len, units.size())) return;
    CopyUnits(buf, units.data() + start, len);
}

jsize JNICALL Environment::GetStringUTFLength(JNIEnv* env, jstring string) {
    Environment& self = Enter(env);
    if (string == nullptr) {
        ++self.misuses_;
        return 0;
    }
    // Bytes without the terminating zero, which a caller's own buffer must allow for.
    return static_cast<jsize>(reinterpret_cast<String*>(string)->modifiedUtf8.size());
}

const char* JNICALL Environment::GetStringUTFChars(JNIEnv* env, jstring string, jboolean* isCopy) {
    Environment& self = Enter(env);
    if (string == nullptr) {
        ++self.misuses_;
        return nullptr;
    }
    // Reports no copy because the pointer leads straight into the string's own buffer.
    if (isCopy != nullptr) *isCopy = JNI_FALSE;
    ++self.utfHeld_;
    return reinterpret_cast<String*>(string)->modifiedUtf8.c_str();
}

void JNICALL Environment::ReleaseStringUTFChars(JNIEnv* env, jstring string, const char* chars) {
    Environment& self = EnterExceptionSafe(env);
    // Accepts only the pointer that this same string handed out. After a mismatch utfHeld_ keeps
    // its value, so the buffer still shows as held.
    if (string == nullptr || chars != reinterpret_cast<String*>(string)->modifiedUtf8.c_str()) {
        ++self.misuses_;
        return;
    }
    --self.utfHeld_;
}

jboolean JNICALL Environment::ExceptionCheck(JNIEnv* env) {
    // Reads the flag without clearing it, so asking again gives the same answer.
    return EnterExceptionSafe(env).exceptionPending_ ? JNI_TRUE : JNI_FALSE;
}

}  // namespace fakejni
