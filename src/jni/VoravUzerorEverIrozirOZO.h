// The native methods of com.ombrel.audiometrics.VoravUzerorEverIrozirOZO,
// by their JNI names. Arguments after (JNIEnv*, jclass): a handle from
// new_RadizIzedevuDaza and the unused Java wrapper object for the instance
// methods, then the Java method's own arguments.
#ifndef AUDIO_METRICS_LITE_JNI_VORAVUZEROREVERIROZIROZO_H
#define AUDIO_METRICS_LITE_JNI_VORAVUZEROREVERIROZIROZO_H

#include <jni.h>

#ifdef __cplusplus
extern "C" {
#endif

// The three status getters return the engine's own constants and read neither the environment nor
// a handle, so they work before an engine exists.
JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_OK_1AUDIO_1METRICS_1LITE_1get(JNIEnv*,
                                                                                    jclass);
JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_ERROR_1AUDIO_1METRICS_1LITE_1PARAM_1ERROR_1get(
    JNIEnv*, jclass);
JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_ERROR_1AUDIO_1METRICS_1LITE_1STATUS_1ERROR_1get(
    JNIEnv*, jclass);
// Returns the address of an engine made with new, or 0 with an OutOfMemoryError pending. The Java
// side owns it until it passes the handle to delete_RadizIzedevuDaza.
JNIEXPORT jlong JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_new_1RadizIzedevuDaza(JNIEnv*, jclass);
// A handle of 0 is ignored. Any other goes straight to delete, so pass it once and never use it
// afterwards.
JNIEXPORT void JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_delete_1RadizIzedevuDaza(JNIEnv*, jclass,
                                                                               jlong);
JNIEXPORT jstring JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1version(JNIEnv*, jclass);
// Here and in the other instance methods the handle is dereferenced without a check: it must be
// non-zero and not yet deleted.
JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1init(JNIEnv*, jclass,
                                                                             jlong, jobject);
// A null string raises NullPointerException. Otherwise the text is copied and the Java characters
// released before the engine sees it.
JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1prepare(JNIEnv*, jclass,
                                                                                jlong, jobject,
                                                                                jstring);
// Needs sample_num * ch_num values: 480 frames of 2 channels take 960 floats, so an array of 959
// gives the parameter error without reaching the engine. The whole array is copied back after
// processing, whatever code the engine returned.
JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1process_1_1SWIG_11(
    JNIEnv*, jclass, jlong, jobject, jfloatArray, jint, jint);
JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1process_1tail(JNIEnv*,
                                                                                      jclass,
                                                                                      jlong,
                                                                                      jobject);
// Hands its int to the engine's get_result unchanged; the SWIG_11 form passes 0.
JNIEXPORT jstring JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1get_1result_1_1SWIG_10(
    JNIEnv*, jclass, jlong, jobject, jint);
JNIEXPORT jstring JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1get_1result_1_1SWIG_11(
    JNIEnv*, jclass, jlong, jobject);
JNIEXPORT jint JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1reset(JNIEnv*, jclass,
                                                                              jlong, jobject);
// Releases through the engine but does not free the object, so the handle must still go to
// delete_RadizIzedevuDaza.
JNIEXPORT void JNICALL
Java_com_ombrel_audiometrics_VoravUzerorEverIrozirOZO_RadizIzedevuDaza_1release(JNIEnv*, jclass,
                                                                                jlong, jobject);

#ifdef __cplusplus
}
#endif

#endif  // AUDIO_METRICS_LITE_JNI_VORAVUZEROREVERIROZIROZO_H
