package com.ombrel.audiometrics;

import java.util.concurrent.atomic.AtomicLong;

/**
 * One audio quality analyser: feed it 32-bit float PCM after configuring it
 * with a JSON document, and ask for a JSON report (levels, clipping, EBU R 128
 * loudness, stereo phase, bandwidth, quality scores) at any time.
 *
 * <pre>{@code
 * try (RadizIzedevuDaza engine = new RadizIzedevuDaza()) {
 *   engine.init();
 *   engine.prepare("[{\"type\":\"alg_param\",\"param\":{\"sample_rate\":48000,"
 *       + "\"num_channel\":2,\"max_block_size\":4096}},"
 *       + "{\"type\":\"business_param\",\"param\":{}}]");
 *   while (moreAudio) engine.process(interleaved, frames, 2);
 *   engine.processTail();
 *   String report = engine.getResult();
 * }
 * }</pre>
 *
 * <p>Samples are floats in [-1, 1]; 16-bit PCM, as {@code AudioRecord}
 * delivers it, goes to {@link #process(short[], int, int)}, which scales it
 * by 1/32768.
 *
 * <p>The object owns one native engine and frees it in {@link #close()}
 * exactly once; use it with try-with-resources. The integer results are the
 * status codes {@link #OK_AUDIO_METRICS_LITE}, {@link
 * #ERROR_AUDIO_METRICS_LITE_PARAM_ERROR} and {@link
 * #ERROR_AUDIO_METRICS_LITE_STATUS_ERROR}; the reason for a failure is written
 * to the Android log. One object must be used by one thread at a time, except
 * {@link #release()}, which may come from another thread; {@link #close()}
 * must not run while another call is in progress.
 */
public final class RadizIzedevuDaza implements AutoCloseable {
  /** Success. */
  public static final int OK_AUDIO_METRICS_LITE =
      VoravUzerorEverIrozirOZO.OK_AUDIO_METRICS_LITE_get();

  /** A bad argument or a bad configuration document. */
  public static final int ERROR_AUDIO_METRICS_LITE_PARAM_ERROR =
      VoravUzerorEverIrozirOZO.ERROR_AUDIO_METRICS_LITE_PARAM_ERROR_get();

  /** The operation is not allowed in the engine's current status. */
  public static final int ERROR_AUDIO_METRICS_LITE_STATUS_ERROR =
      VoravUzerorEverIrozirOZO.ERROR_AUDIO_METRICS_LITE_STATUS_ERROR_get();

  // 0 once closed. Swapped atomically so that two close() calls free once.
  private final AtomicLong handle;

  // 1/32768: a 16-bit sample as a float in [-1, 1), exactly.
  private static final float PCM16_SCALE = 1.0f / 32768.0f;

  // The converted samples of process(short[], ...), reused between calls.
  private float[] pcm16Samples = new float[0];

  /**
   * Creates an engine in status Idle.
   *
   * @throws OutOfMemoryError when the native engine cannot be allocated
   */
  public RadizIzedevuDaza() {
    handle = new AtomicLong(VoravUzerorEverIrozirOZO.new_RadizIzedevuDaza());
  }

  /**
   * The library version.
   *
   * @return "1.4.3"
   */
  public static String version() {
    return VoravUzerorEverIrozirOZO.RadizIzedevuDaza_version();
  }

  /**
   * Moves the engine from Idle to Initialized; call once before {@link
   * #prepare(String)}.
   *
   * @return 0; -2 when the engine is not Idle
   */
  public int init() {
    return VoravUzerorEverIrozirOZO.RadizIzedevuDaza_init(handle(), this);
  }

  /**
   * Configures the engine from a JSON document (an array of "alg_param" and
   * "business_param" objects) and moves it to Prepared. Allowed when
   * Initialized or Prepared; a second prepare reconfigures the engine.
   *
   * @param config the configuration document; its keys and their defaults
   *     are listed in the library's report reference (report.md) and in
   *     config.schema.json
   * @return 0; -1 for a bad document (the engine is then unchanged); -2 in
   *     the wrong status
   * @throws NullPointerException when {@code config} is null
   */
  public int prepare(String config) {
    return VoravUzerorEverIrozirOZO.RadizIzedevuDaza_prepare(handle(), this, config);
  }

  /**
   * Analyses {@code sampleNum} interleaved frames of {@code chNum} samples
   * each, read from the start of {@code data}. The array is not changed.
   *
   * @param data the samples, channels interleaved (L R L R ... in stereo)
   * @param sampleNum the number of frames, from 1 to the configuration's
   *     "max_block_size"
   * @param chNum the number of samples per frame; must equal the
   *     configuration's "num_channel"
   * @return 0; -1 when {@code sampleNum} or {@code chNum} is out of range or
   *     {@code data} holds fewer than {@code sampleNum * chNum} values; -2
   *     unless Prepared
   * @throws NullPointerException when {@code data} is null
   * @throws OutOfMemoryError when the native copy of the samples cannot be
   *     allocated
   */
  public int process(float[] data, int sampleNum, int chNum) {
    return VoravUzerorEverIrozirOZO.RadizIzedevuDaza_process__SWIG_1(
        handle(), this, data, sampleNum, chNum);
  }

  /**
   * Analyses {@code frames} interleaved frames of 16-bit PCM, as an {@code
   * android.media.AudioRecord} delivers them in {@code ENCODING_PCM_16BIT}:
   * each sample is scaled by 1/32768 into a float (so -32768 becomes -1.0)
   * and the frames take the same way as {@link #process(float[], int, int)},
   * with the same report. The array is not changed; the converted samples go
   * to a buffer that the engine keeps for the next call, so a steady stream
   * of equal blocks allocates nothing.
   *
   * @param pcm16 the samples, {@code frames * channels} of them from the
   *     start of the array, channels interleaved
   * @param frames the number of frames, from 1 to the configuration's
   *     "max_block_size"
   * @param channels the number of samples per frame; must equal the
   *     configuration's "num_channel"
   * @return 0; -1 when {@code frames} or {@code channels} is out of range or
   *     {@code pcm16} holds fewer than {@code frames * channels} values; -2
   *     unless Prepared
   * @throws NullPointerException when {@code pcm16} is null
   * @throws OutOfMemoryError when the conversion buffer or the native copy
   *     of the samples cannot be allocated
   */
  public int process(short[] pcm16, int frames, int channels) {
    if (pcm16 == null) {
      throw new NullPointerException("null array");
    }
    final long count = (long) frames * channels;
    if (frames < 1 || channels < 1 || count > pcm16.length) {
      // The native call refuses these and logs why, exactly as for floats;
      // an array of the same length keeps the reason the same.
      return process(new float[pcm16.length], frames, channels);
    }
    final int n = (int) count;
    if (pcm16Samples.length < n) {
      pcm16Samples = new float[n];
    }
    for (int i = 0; i < n; ++i) {
      pcm16Samples[i] = pcm16[i] * PCM16_SCALE;
    }
    return process(pcm16Samples, frames, channels);
  }

  /**
   * Hands the samples that do not fill a whole analysis block to the
   * measurements; call once at the end of the stream.
   *
   * @return 0; -2 unless Prepared
   */
  public int processTail() {
    return VoravUzerorEverIrozirOZO.RadizIzedevuDaza_process_tail(handle(), this);
  }

  /**
   * The report of everything analysed so far; it may be asked for at any
   * time and does not disturb the measurements. Each call counts towards the
   * "score_mean" values, which are the scores divided by the number of
   * reports asked for since the engine was created.
   *
   * @return the report as compact JSON text with sorted keys, or an empty
   *     string unless Prepared
   */
  public String getResult() {
    return VoravUzerorEverIrozirOZO.RadizIzedevuDaza_get_result__SWIG_1(handle(), this);
  }

  /**
   * The same as {@link #getResult()}.
   *
   * @param arg ignored
   * @return the report, or an empty string unless Prepared
   */
  public String getResult(int arg) {
    return VoravUzerorEverIrozirOZO.RadizIzedevuDaza_get_result__SWIG_0(handle(), this, arg);
  }

  /**
   * Restarts the measurements with the same configuration and leaves the
   * engine Prepared, also after {@link #release()}.
   *
   * @return 0; -2 when no prepare has succeeded yet
   */
  public int reset() {
    return VoravUzerorEverIrozirOZO.RadizIzedevuDaza_reset(handle(), this);
  }

  /**
   * Marks the engine Released, so that later calls other than {@link
   * #reset()} are refused. Frees nothing: {@link #close()} does.
   */
  public void release() {
    VoravUzerorEverIrozirOZO.RadizIzedevuDaza_release(handle(), this);
  }

  /**
   * Whether {@link #close()} has freed the native engine.
   *
   * @return true once closed
   */
  public boolean isClosed() {
    return handle.get() == 0;
  }

  /**
   * Frees the native engine. Later calls throw {@link IllegalStateException};
   * closing again does nothing.
   */
  @Override
  public void close() {
    VoravUzerorEverIrozirOZO.delete_RadizIzedevuDaza(handle.getAndSet(0));
  }

  // The native side trusts its handle, so a closed engine is caught here.
  private long handle() {
    final long h = handle.get();
    if (h == 0) {
      throw new IllegalStateException("the audio_metrics_lite engine is closed");
    }
    return h;
  }
}
