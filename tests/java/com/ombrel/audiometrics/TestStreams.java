package com.ombrel.audiometrics;

/** Configuration documents and generated signals shared by the tests. */
final class TestStreams {
  private TestStreams() {}

  static String config(int sampleRate, int channels, int maxBlockSize) {
    return "[{\"type\":\"alg_param\",\"param\":{\"sample_rate\":" + sampleRate
        + ",\"num_channel\":" + channels + ",\"max_block_size\":" + maxBlockSize + "}},"
        + "{\"type\":\"business_param\",\"param\":{}}]";
  }

  /**
   * {@code seconds} of interleaved audio: a tone with a little noise, a hard
   * clipped stretch in the middle and a silent last tenth, different on each
   * channel so that the stereo measurements see two signals.
   */
  static float[] signal(int sampleRate, int channels, int seconds) {
    final int frames = sampleRate * seconds;
    final float[] out = new float[frames * channels];
    int noise = 12345;
    for (int i = 0; i < frames; ++i) {
      final double t = (double) i / sampleRate;
      final boolean clipped = i > frames / 3 && i < frames / 2;
      final boolean silent = i >= frames - frames / 10;
      for (int c = 0; c < channels; ++c) {
        noise = noise * 1664525 + 1013904223;
        final double n = ((noise >>> 8) / 16777216.0 - 0.5) * 2e-3;
        double v = (0.25 + 0.2 * c) * Math.sin(2 * Math.PI * (997.0 + 443.0 * c) * t) + n;
        if (clipped) v = Math.max(-0.3, Math.min(0.3, 4 * v)) / 0.3;
        out[i * channels + c] = silent ? 0.0f : (float) v;
      }
    }
    return out;
  }

  /** Block lengths in frames, used in turn: uneven on purpose. */
  static final int[] BLOCK_FRAMES = {4096, 1, 1000, 2229, 333, 4095};
}
