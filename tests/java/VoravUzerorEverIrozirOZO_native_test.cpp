// The native methods driven through a fake JNIEnv, for what a real virtual
// machine cannot be made to do on demand: a failed native allocation. The
// fake also checks the rule that -Xcheck:jni enforces, that no JNI call but
// the release functions is made while an exception is pending.
#include "jni/VoravUzerorEverIrozirOZO.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// When set, the next allocation of any kind fails as if memory had run out;
// later ones succeed again.
bool g_fail_next_allocation = false;

void* allocate(std::size_t size) {
  if (g_fail_next_allocation) {
    g_fail_next_allocation = false;
    return nullptr;
  }
  return std::malloc(size == 0 ? 1 : size);
}

}  // namespace

// The library's allocations come here too: the executable's definitions
// take precedence over the C++ runtime's. Not inlined, so that the compiler
// does not pair the malloc and free inside them with its own new and delete.
__attribute__((noinline)) void* operator new(std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new[](std::size_t size) {
  if (void* p = allocate(size)) return p;
  throw std::bad_alloc();
}
__attribute__((noinline)) void* operator new(std::size_t size, const std::nothrow_t&) noexcept {
  return allocate(size);
}
__attribute__((noinline)) void* operator new[](std::size_t size,
                                               const std::nothrow_t&) noexcept {
  return allocate(size);
}
__attribute__((noinline)) void operator delete(void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete(void* p, std::size_t) noexcept { std::free(p); }
__attribute__((noinline)) void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace {

// What the native side did with the fake virtual machine.
struct FakeVm {
  std::vector<float> array;
  std::string config_chars;
  bool elements_out = false;
  bool chars_out = false;
  jint release_mode = -1;
  bool pending = false;
  std::string thrown_class;
  std::string thrown_message;
  std::vector<std::string> calls_while_pending;
};

FakeVm* g_vm = nullptr;

// Non-null stand-ins for Java references; the fake never dereferences them.
int g_java_object = 0;
jfloatArray fake_array() { return reinterpret_cast<jfloatArray>(&g_java_object); }
jstring fake_string() { return reinterpret_cast<jstring>(&g_java_object); }
jclass fake_class() { return reinterpret_cast<jclass>(&g_java_object); }

void note_call(const char* name) {
  if (g_vm->pending) g_vm->calls_while_pending.push_back(name);
}

jsize JNICALL get_array_length(JNIEnv*, jarray) {
  note_call("GetArrayLength");
  return static_cast<jsize>(g_vm->array.size());
}
jfloat* JNICALL get_float_array_elements(JNIEnv*, jfloatArray, jboolean* is_copy) {
  note_call("GetFloatArrayElements");
  if (is_copy != nullptr) *is_copy = JNI_FALSE;
  g_vm->elements_out = true;
  return g_vm->array.data();
}
void JNICALL release_float_array_elements(JNIEnv*, jfloatArray, jfloat*, jint mode) {
  g_vm->elements_out = false;
  g_vm->release_mode = mode;
}
const char* JNICALL get_string_utf_chars(JNIEnv*, jstring, jboolean* is_copy) {
  note_call("GetStringUTFChars");
  if (is_copy != nullptr) *is_copy = JNI_FALSE;
  g_vm->chars_out = true;
  return g_vm->config_chars.c_str();
}
void JNICALL release_string_utf_chars(JNIEnv*, jstring, const char*) { g_vm->chars_out = false; }
jstring JNICALL new_string_utf(JNIEnv*, const char*) {
  note_call("NewStringUTF");
  return fake_string();
}
void JNICALL exception_clear(JNIEnv*) { g_vm->pending = false; }
jclass JNICALL find_class(JNIEnv*, const char* name) {
  note_call("FindClass");
  g_vm->thrown_class = name;
  return fake_class();
}
jint JNICALL throw_new(JNIEnv*, jclass, const char* message) {
  note_call("ThrowNew");
  g_vm->thrown_message = message;
  g_vm->pending = true;
  return 0;
}

// Every other entry of the table stays null, so an unexpected call crashes.
JNINativeInterface_ make_table() {
  JNINativeInterface_ table;
  std::memset(&table, 0, sizeof table);
  table.GetArrayLength = get_array_length;
  table.GetFloatArrayElements = get_float_array_elements;
  table.ReleaseFloatArrayElements = release_float_array_elements;
  table.GetStringUTFChars = get_string_utf_chars;
  table.ReleaseStringUTFChars = release_string_utf_chars;
  table.NewStringUTF = new_string_utf;
  table.ExceptionClear = exception_clear;
  table.FindClass = find_class;
  table.ThrowNew = throw_new;
  return table;
}

class NativeMethods : public testing::Test {
 protected:
  void SetUp() override {
    g_vm = &vm_;
    env_.functions = &table_;
  }
  void TearDown() override {
    g_fail_next_allocation = false;
    if (handle_ != 0) {
      Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_delete_1RadizIzedevuDaza(&env_,
                                                                                     nullptr,
                                                                                     handle_);
    }
    g_vm = nullptr;
  }

  // A stereo engine at 48 kHz, ready for process.
  void make_prepared_engine() {
    handle_ = Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_new_1RadizIzedevuDaza(&env_,
                                                                                         nullptr);
    ASSERT_NE(handle_, 0);
    ASSERT_EQ(Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1init(
                  &env_, nullptr, handle_, nullptr),
              0);
    vm_.config_chars =
        R"([{"type":"alg_param","param":{"sample_rate":48000,"num_channel":2,)"
        R"("max_block_size":4096}},{"type":"business_param","param":{}}])";
    ASSERT_EQ(Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1prepare(
                  &env_, nullptr, handle_, nullptr, fake_string()),
              0);
    ASSERT_FALSE(vm_.chars_out);
  }

  jint process(jint sample_num, jint ch_num) {
    return Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1process_1_1SWIG_11(
        &env_, nullptr, handle_, nullptr, fake_array(), sample_num, ch_num);
  }

  // Nothing was called with the exception pending, nothing is left held.
  void expect_clean_exit(const char* what) {
    EXPECT_TRUE(vm_.calls_while_pending.empty())
        << what << ": first call with an exception pending: " << vm_.calls_while_pending[0];
    EXPECT_FALSE(vm_.elements_out) << what << ": array elements not released";
    EXPECT_FALSE(vm_.chars_out) << what << ": string characters not released";
  }

  FakeVm vm_;
  JNINativeInterface_ table_ = make_table();
  JNIEnv env_{};
  jlong handle_ = 0;
};

TEST_F(NativeMethods, ProcessCopiesInAndOutAndReleasesWithModeZero) {
  make_prepared_engine();
  vm_.array = {0.5f, -0.25f, 0.125f, -1.0f, 7.0f};
  const std::vector<float> before = vm_.array;
  EXPECT_EQ(process(2, 2), 0);
  EXPECT_EQ(vm_.release_mode, 0);
  EXPECT_EQ(vm_.array, before);
  EXPECT_FALSE(vm_.pending);
  expect_clean_exit("process");
}

TEST_F(NativeMethods, FailedCopyAllocationRaisesOutOfMemoryError) {
  make_prepared_engine();
  vm_.array.assign(2 * 4096, 0.25f);
  g_fail_next_allocation = true;
  const jint result = process(4096, 2);
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(vm_.pending);
  EXPECT_EQ(vm_.thrown_class, "java/lang/OutOfMemoryError");
  // Nothing was changed, so nothing is written back.
  EXPECT_EQ(vm_.release_mode, JNI_ABORT);
  expect_clean_exit("process without memory");
}

TEST_F(NativeMethods, FailedEngineAllocationRaisesOutOfMemoryError) {
  g_fail_next_allocation = true;
  const jlong handle =
      Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_new_1RadizIzedevuDaza(&env_, nullptr);
  EXPECT_EQ(handle, 0);
  EXPECT_TRUE(vm_.pending);
  EXPECT_EQ(vm_.thrown_class, "java/lang/OutOfMemoryError");
  expect_clean_exit("new without memory");
}

TEST_F(NativeMethods, FailedConfigCopyRaisesOutOfMemoryErrorAndReleasesTheString) {
  make_prepared_engine();
  // Longer than any short-string buffer, so that copying it allocates.
  vm_.config_chars.append(200, ' ');
  g_fail_next_allocation = true;
  const jint result =
      Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1prepare(
          &env_, nullptr, handle_, nullptr, fake_string());
  EXPECT_EQ(result, 0);
  EXPECT_TRUE(vm_.pending);
  EXPECT_EQ(vm_.thrown_class, "java/lang/OutOfMemoryError");
  expect_clean_exit("prepare without memory");
}

TEST_F(NativeMethods, NullArgumentsThrowNullPointerException) {
  make_prepared_engine();
  struct Case {
    const char* name;
    jint (*call)(JNIEnv*, jlong);
    const char* message;
  };
  const Case cases[] = {
      {"prepare",
       [](JNIEnv* env, jlong h) {
         return Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1prepare(
             env, nullptr, h, nullptr, nullptr);
       },
       "null string"},
      {"process",
       [](JNIEnv* env, jlong h) {
         return Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1process_1_1SWIG_11(
             env, nullptr, h, nullptr, nullptr, 1, 2);
       },
       "null array"},
  };
  for (const Case& c : cases) {
    vm_.pending = false;
    EXPECT_EQ(c.call(&env_, handle_), 0) << c.name;
    EXPECT_TRUE(vm_.pending) << c.name;
    EXPECT_EQ(vm_.thrown_class, "java/lang/NullPointerException") << c.name;
    EXPECT_EQ(vm_.thrown_message, c.message) << c.name;
    expect_clean_exit(c.name);
  }
}

}  // namespace
