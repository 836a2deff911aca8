package com.ombrel.audiometrics;

/**
 * The native methods of libaudio_metrics_lite, one for each operation of the
 * native engine.
 *
 * <p>A native engine is represented by a {@code long} handle holding its
 * address; the instance methods take that handle followed by the Java wrapper
 * that owns it (the native side never reads the wrapper, so {@code null} is
 * fine). Handles are trusted: every instance method needs a handle from
 * {@link #new_RadizIzedevuDaza()} that has not been deleted. Applications
 * normally use {@link RadizIzedevuDaza}, which manages the handle.
 *
 * <p>Loading this class loads the native library {@code audio_metrics_lite}
 * through {@link System#loadLibrary(String)}.
 */
public final class VoravUzerorEverIrozirOZO {
  static {
    System.loadLibrary("audio_metrics_lite");
  }

  private VoravUzerorEverIrozirOZO() {}

  /** Success: 0. */
  public static final native int OK_AUDIO_METRICS_LITE_get();

  /** A bad argument or a bad configuration document: -1. */
  public static final native int ERROR_AUDIO_METRICS_LITE_PARAM_ERROR_get();

  /** The operation is not allowed in the engine's current status: -2. */
  public static final native int ERROR_AUDIO_METRICS_LITE_STATUS_ERROR_get();

  /**
   * Creates a native engine in status Idle and returns its handle.
   *
   * @throws OutOfMemoryError when the engine cannot be allocated
   */
  public static final native long new_RadizIzedevuDaza();

  /** Destroys the engine behind {@code handle}; does nothing for 0. */
  public static final native void delete_RadizIzedevuDaza(long handle);

  /** The library version, "1.4.3". */
  public static final native String RadizIzedevuDaza_version();

  public static final native int RadizIzedevuDaza_init(long handle, RadizIzedevuDaza wrapper);

  /**
   * Configures the engine from a JSON document.
   *
   * @throws NullPointerException "null string" when {@code config} is null
   */
  public static final native int RadizIzedevuDaza_prepare(
      long handle, RadizIzedevuDaza wrapper, String config);

  /**
   * Analyses {@code sampleNum} interleaved frames of {@code chNum} samples
   * from {@code data}, which is left unchanged. Returns -1 when the array
   * holds fewer than {@code sampleNum * chNum} values.
   *
   * @throws NullPointerException "null array" when {@code data} is null
   * @throws OutOfMemoryError when the native copy of the samples cannot be
   *     allocated
   */
  public static final native int RadizIzedevuDaza_process__SWIG_1(
      long handle, RadizIzedevuDaza wrapper, float[] data, int sampleNum, int chNum);

  public static final native int RadizIzedevuDaza_process_tail(
      long handle, RadizIzedevuDaza wrapper);

  /** The JSON report, or an empty string; the argument is ignored. */
  public static final native String RadizIzedevuDaza_get_result__SWIG_0(
      long handle, RadizIzedevuDaza wrapper, int arg);

  /** The JSON report, or an empty string. */
  public static final native String RadizIzedevuDaza_get_result__SWIG_1(
      long handle, RadizIzedevuDaza wrapper);

  public static final native int RadizIzedevuDaza_reset(long handle, RadizIzedevuDaza wrapper);

  public static final native void RadizIzedevuDaza_release(
      long handle, RadizIzedevuDaza wrapper);
}
