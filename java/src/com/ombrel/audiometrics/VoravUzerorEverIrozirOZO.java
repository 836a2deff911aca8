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

  /**
   * The status code of success.
   *
   * @return 0
   */
  public static final native int OK_AUDIO_METRICS_LITE_get();

  /**
   * The status code of a bad argument or a bad configuration document.
   *
   * @return -1
   */
  public static final native int ERROR_AUDIO_METRICS_LITE_PARAM_ERROR_get();

  /**
   * The status code of an operation that the engine's current status does not
   * allow.
   *
   * @return -2
   */
  public static final native int ERROR_AUDIO_METRICS_LITE_STATUS_ERROR_get();

  /**
   * Creates a native engine in status Idle.
   *
   * @return the handle of the new engine, never 0
   * @throws OutOfMemoryError when the engine cannot be allocated
   */
  public static final native long new_RadizIzedevuDaza();

  /**
   * Destroys a native engine; does nothing for 0.
   *
   * @param handle the engine, which must not be used afterwards
   */
  public static final native void delete_RadizIzedevuDaza(long handle);

  /**
   * The library version.
   *
   * @return "1.4.3"
   */
  public static final native String RadizIzedevuDaza_version();

  /**
   * Moves the engine from Idle to Initialized.
   *
   * @param handle the engine
   * @param wrapper the Java object that owns the handle, or null
   * @return 0; -2 when the engine is not Idle
   */
  public static final native int RadizIzedevuDaza_init(long handle, RadizIzedevuDaza wrapper);

  /**
   * Configures the engine from a JSON document and moves it to Prepared.
   *
   * @param handle the engine
   * @param wrapper the Java object that owns the handle, or null
   * @param config the configuration document
   * @return 0; -1 for a bad document; -2 unless Initialized or Prepared
   * @throws NullPointerException "null string" when {@code config} is null
   * @throws OutOfMemoryError when the text cannot be copied
   */
  public static final native int RadizIzedevuDaza_prepare(
      long handle, RadizIzedevuDaza wrapper, String config);

  /**
   * Analyses interleaved frames; the array is left unchanged.
   *
   * @param handle the engine
   * @param wrapper the Java object that owns the handle, or null
   * @param data the samples, {@code sampleNum * chNum} of them from the start
   * @param sampleNum the number of frames
   * @param chNum the number of samples per frame
   * @return 0; -1 when {@code sampleNum} or {@code chNum} is out of range or
   *     the array holds fewer than {@code sampleNum * chNum} values; -2
   *     unless Prepared
   * @throws NullPointerException "null array" when {@code data} is null
   * @throws OutOfMemoryError when the native copy of the samples cannot be
   *     allocated
   */
  public static final native int RadizIzedevuDaza_process__SWIG_1(
      long handle, RadizIzedevuDaza wrapper, float[] data, int sampleNum, int chNum);

  /**
   * Hands the samples that do not fill a whole analysis block to the
   * measurements.
   *
   * @param handle the engine
   * @param wrapper the Java object that owns the handle, or null
   * @return 0; -2 unless Prepared
   */
  public static final native int RadizIzedevuDaza_process_tail(
      long handle, RadizIzedevuDaza wrapper);

  /**
   * The report; the integer argument is ignored.
   *
   * @param handle the engine
   * @param wrapper the Java object that owns the handle, or null
   * @param arg ignored
   * @return the report as compact JSON text, or an empty string unless
   *     Prepared
   */
  public static final native String RadizIzedevuDaza_get_result__SWIG_0(
      long handle, RadizIzedevuDaza wrapper, int arg);

  /**
   * The report.
   *
   * @param handle the engine
   * @param wrapper the Java object that owns the handle, or null
   * @return the report as compact JSON text, or an empty string unless
   *     Prepared
   */
  public static final native String RadizIzedevuDaza_get_result__SWIG_1(
      long handle, RadizIzedevuDaza wrapper);

  /**
   * Restarts the measurements with the same configuration.
   *
   * @param handle the engine
   * @param wrapper the Java object that owns the handle, or null
   * @return 0; -2 when no prepare has succeeded yet
   */
  public static final native int RadizIzedevuDaza_reset(long handle, RadizIzedevuDaza wrapper);

  /**
   * Marks the engine Released; frees nothing.
   *
   * @param handle the engine
   * @param wrapper the Java object that owns the handle, or null
   */
  public static final native void RadizIzedevuDaza_release(
      long handle, RadizIzedevuDaza wrapper);
}
