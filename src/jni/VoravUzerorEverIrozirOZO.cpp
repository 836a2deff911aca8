// The native methods of the Java module class
// com.ombrel.audiometrics.VoravUzerorEverIrozirOZO.
//
// The virtual machine finds them by their exported names; a native object
// travels to Java as a 64-bit handle holding its address, and every
// instance method takes that handle followed by the (unused) Java wrapper
// object. No C++ exception may unwind into the virtual machine: each entry
// point turns one into a pending Java exception and returns 0.
#include "jni/VoravUzerorEverIrozirOZO.h"

#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "audio_metrics_lite/RadizIzedevuDaza.h"
#include "audio_metrics_lite/log_print.h"
#include "jni/jni_handle.h"

namespace {

using Engine = NORVA::RadizIzedevuDaza::RadizIzedevuDaza;
using NORVA::RadizIzedevuDaza::ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
using NORVA::RadizIzedevuDaza::ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
using NORVA::RadizIzedevuDaza::kLogError;
using NORVA::RadizIzedevuDaza::OK_AUDIO_METRICS_LITE;
namespace jni_handle = NORVA::RadizIzedevuDaza::jni_handle;

static_assert(sizeof(jlong) == sizeof(int64_t), "a Java long holds a handle");

constexpr const char* kNullPointerException = "java/lang/NullPointerException";
constexpr const char* kOutOfMemoryError = "java/lang/OutOfMemoryError";
constexpr const char* kRuntimeException = "java/lang/RuntimeException";

// Replaces whatever is pending by a new exception of `class_name`. When the
// class cannot be found, FindClass has already left its own error pending.
void throw_java(JNIEnv* env, const char* class_name, const char* message) {
  env->ExceptionClear();
  const jclass type = env->FindClass(class_name);
  if (type != nullptr) env->ThrowNew(type, message);
}

Engine* engine_of(jlong handle) { return jni_handle::to_pointer<Engine>(handle); }

// Runs `call` and hands a C++ exception to Java instead of letting it
// unwind through the virtual machine's frames; `failed` is returned then.
template <typename Result, typename Call>
Result guarded(JNIEnv* env, Result failed, Call&& call) noexcept {
  try {
    return call();
  } catch (const std::bad_alloc&) {
    throw_java(env, kOutOfMemoryError, "audio_metrics_lite: native allocation failed");
  } catch (...) {
    throw_java(env, kRuntimeException, "audio_metrics_lite: unexpected native exception");
  }
  return failed;
}

// A Java string of `text`, or null with an exception pending.
jstring new_java_string(JNIEnv* env, const std::string& text) {
  return env->NewStringUTF(text.c_str());
}

// Whether `length` array values hold sample_num frames of ch_num samples.
// Counts that the engine refuses by themselves (zero or negative) pass, so
// that the engine reports them with its own message. The product of two
// positive ints always fits in 64 bits.
bool holds_frames(jsize length, jint sample_num, jint ch_num) {
  if (sample_num <= 0 || ch_num <= 0) return true;
  return static_cast<int64_t>(sample_num) * static_cast<int64_t>(ch_num) <=
         static_cast<int64_t>(length);
}

// The modified UTF-8 characters of a Java string, released on every path.
class StringChars {
 public:
  StringChars(JNIEnv* env, jstring text)
      : env_(env), text_(text), chars_(env->GetStringUTFChars(text, nullptr)) {}
  ~StringChars() {
    if (chars_ != nullptr) env_->ReleaseStringUTFChars(text_, chars_);
  }
  StringChars(const StringChars&) = delete;
  StringChars& operator=(const StringChars&) = delete;

  // Null when the virtual machine could not provide them (its error is
  // then pending).
  const char* get() const { return chars_; }

 private:
  JNIEnv* env_;
  jstring text_;
  const char* chars_;
};

// The elements of a Java float array. They are written back and freed at
// destruction, unless abandon() said that they are unchanged.
class FloatElements {
 public:
  FloatElements(JNIEnv* env, jfloatArray array)
      : env_(env), array_(array), elements_(env->GetFloatArrayElements(array, nullptr)) {}
  ~FloatElements() {
    if (elements_ != nullptr) env_->ReleaseFloatArrayElements(array_, elements_, mode_);
  }
  FloatElements(const FloatElements&) = delete;
  FloatElements& operator=(const FloatElements&) = delete;

  jfloat* get() const { return elements_; }
  void abandon() { mode_ = JNI_ABORT; }

 private:
  JNIEnv* env_;
  jfloatArray array_;
  jfloat* elements_;
  jint mode_ = 0;
};

}  // namespace

extern "C" {

JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_OK_1AUDIO_1METRICS_1LITE_1get(JNIEnv*,
                                                                                    jclass) {
  return OK_AUDIO_METRICS_LITE;
}

JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_ERROR_1AUDIO_1METRICS_1LITE_1PARAM_1ERROR_1get(
    JNIEnv*, jclass) {
  return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
}

JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_ERROR_1AUDIO_1METRICS_1LITE_1STATUS_1ERROR_1get(
    JNIEnv*, jclass) {
  return ERROR_AUDIO_METRICS_LITE_STATUS_ERROR;
}

JNIEXPORT jlong JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_new_1RadizIzedevuDaza(JNIEnv* env, jclass) {
  return guarded(env, jlong{0}, [] { return jni_handle::from_pointer(new Engine()); });
}

JNIEXPORT void JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_delete_1RadizIzedevuDaza(JNIEnv*, jclass,
                                                                               jlong handle) {
  if (handle != 0) delete engine_of(handle);
}

JNIEXPORT jstring JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1version(JNIEnv* env,
                                                                                jclass) {
  return guarded(env, jstring{nullptr}, [env] { return new_java_string(env, Engine::version()); });
}

JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1init(JNIEnv* env, jclass,
                                                                             jlong handle,
                                                                             jobject) {
  return guarded(env, jint{0}, [handle] { return engine_of(handle)->init(); });
}

JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1prepare(JNIEnv* env,
                                                                                jclass,
                                                                                jlong handle,
                                                                                jobject,
                                                                                jstring config) {
  if (config == nullptr) {
    throw_java(env, kNullPointerException, "null string");
    return 0;
  }
  return guarded(env, jint{0}, [env, handle, config] {
    std::string text;
    {
      const StringChars chars(env, config);
      if (chars.get() == nullptr) return jint{0};
      text.assign(chars.get());
    }
    return jint{engine_of(handle)->prepare(text)};
  });
}

JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1process_1_1SWIG_11(
    JNIEnv* env, jclass, jlong handle, jobject, jfloatArray data, jint sample_num, jint ch_num) {
  if (data == nullptr) {
    throw_java(env, kNullPointerException, "null array");
    return 0;
  }
  // A Java array's length never changes, so this is also the length to
  // copy back.
  const jsize length = env->GetArrayLength(data);
  // The engine reads sample_num * ch_num values: a shorter array is
  // refused before anything is read from it.
  if (!holds_frames(length, sample_num, ch_num)) {
    NORVA_LOG(kLogError, "process", "the array holds %d values, fewer than %d*%d", length,
              sample_num, ch_num);
    return ERROR_AUDIO_METRICS_LITE_PARAM_ERROR;
  }
  return guarded(env, jint{0}, [env, handle, data, length, sample_num, ch_num] {
    FloatElements elements(env, data);
    if (elements.get() == nullptr) return jint{0};
    const auto count = static_cast<size_t>(length);
    // The engine works on a private copy, never on the virtual machine's
    // buffer.
    const std::unique_ptr<float[]> copy(new (std::nothrow) float[count]);
    if (copy == nullptr) {
      elements.abandon();
      throw_java(env, kOutOfMemoryError, "audio_metrics_lite: cannot copy the sample array");
      return jint{0};
    }
    std::memcpy(copy.get(), elements.get(), count * sizeof(float));
    const int result = engine_of(handle)->process(copy.get(), sample_num, ch_num);
    std::memcpy(elements.get(), copy.get(), count * sizeof(float));
    return jint{result};
  });
}

JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1process_1tail(
    JNIEnv* env, jclass, jlong handle, jobject) {
  return guarded(env, jint{0}, [handle] { return engine_of(handle)->process_tail(); });
}

JNIEXPORT jstring JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1get_1result_1_1SWIG_10(
    JNIEnv* env, jclass, jlong handle, jobject, jint arg) {
  return guarded(env, jstring{nullptr}, [env, handle, arg] {
    return new_java_string(env, engine_of(handle)->get_result(arg));
  });
}

JNIEXPORT jstring JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1get_1result_1_1SWIG_11(
    JNIEnv* env, jclass, jlong handle, jobject) {
  return guarded(env, jstring{nullptr}, [env, handle] {
    return new_java_string(env, engine_of(handle)->get_result(0));
  });
}

JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1reset(JNIEnv* env,
                                                                              jclass,
                                                                              jlong handle,
                                                                              jobject) {
  return guarded(env, jint{0}, [handle] { return engine_of(handle)->reset(); });
}

JNIEXPORT void JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1release(JNIEnv* env,
                                                                                jclass,
                                                                                jlong handle,
                                                                                jobject) {
  guarded(env, 0, [handle] {
    engine_of(handle)->release();
    return 0;
  });
}

}  // extern "C"
