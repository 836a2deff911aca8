package com.ombrel.audiometrics;

import static com.ombrel.audiometrics.VoravUzerorEverIrozirOZO.*;
import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertNotEquals;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import org.junit.jupiter.api.AfterEach;
import org.junit.jupiter.api.BeforeEach;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The native methods called directly, as generated wrapper code would. */
class VoravUzerorEverIrozirOZOTest {
  private static final String STEREO_48K = TestStreams.config(48000, 2, 4096);

  private long handle;

  @BeforeEach
  void create() {
    handle = new_RadizIzedevuDaza();
    assertNotEquals(0L, handle);
  }

  @AfterEach
  void destroy() {
    delete_RadizIzedevuDaza(handle);
  }

  private void prepareStereo() {
    assertEquals(0, RadizIzedevuDaza_init(handle, null));
    assertEquals(0, RadizIzedevuDaza_prepare(handle, null, STEREO_48K));
  }

  @Test
  void statusCodesAndVersion() {
    assertEquals(0, OK_AUDIO_METRICS_LITE_get(), "OK");
    assertEquals(-1, ERROR_AUDIO_METRICS_LITE_PARAM_ERROR_get(), "PARAM_ERROR");
    assertEquals(-2, ERROR_AUDIO_METRICS_LITE_STATUS_ERROR_get(), "STATUS_ERROR");
    assertEquals("1.4.3", RadizIzedevuDaza_version());
  }

  @Test
  void deletingHandleZeroDoesNothing() {
    delete_RadizIzedevuDaza(0L);
  }

  @Test
  void nullConfigThrowsNullStringAndLeavesTheEngineAlone() {
    assertEquals(0, RadizIzedevuDaza_init(handle, null));
    NullPointerException e = assertThrows(NullPointerException.class,
        () -> RadizIzedevuDaza_prepare(handle, null, null));
    assertEquals("null string", e.getMessage());
    // Still Initialized: a second init is refused, a real prepare accepted.
    assertEquals(-2, RadizIzedevuDaza_init(handle, null));
    assertEquals(0, RadizIzedevuDaza_prepare(handle, null, STEREO_48K));
  }

  @Test
  void nullArrayThrowsNullArrayAndLeavesTheStatus() {
    // Idle stays Idle ...
    NullPointerException idle = assertThrows(NullPointerException.class,
        () -> RadizIzedevuDaza_process__SWIG_1(handle, null, null, 1, 2));
    assertEquals("null array", idle.getMessage());
    // ... and Prepared stays Prepared.
    prepareStereo();
    NullPointerException prepared = assertThrows(NullPointerException.class,
        () -> RadizIzedevuDaza_process__SWIG_1(handle, null, null, 1, 2));
    assertEquals("null array", prepared.getMessage());
    assertEquals(0, RadizIzedevuDaza_process__SWIG_1(handle, null, new float[2], 1, 2));
  }

  @Test
  void processLeavesTheArrayAsItWas() {
    prepareStereo();
    // Edge values whose bits a careless copy would change, and a spare
    // value past the frames that the engine reads.
    final float[] data = {0.5f, -0.0f, Float.MIN_VALUE, -Float.MIN_VALUE, 1.0f, -1.0f,
        0.1f, 3.5e-20f, 1e30f, -0.75f, 42.0f};
    final float[] before = data.clone();
    assertEquals(0, RadizIzedevuDaza_process__SWIG_1(handle, null, data, 5, 2));
    for (int i = 0; i < data.length; ++i) {
      assertEquals(Float.floatToRawIntBits(before[i]), Float.floatToRawIntBits(data[i]),
          "value " + i);
    }
  }

  @ParameterizedTest(name = "{0} values for {1} x {2}: {3}")
  @CsvSource({
      // length, sampleNum, chNum, expected
      "199, 100, 2, -1", // one value short
      "0, 1, 1, -1", // empty array
      "200, 100, 2, 0", // exactly enough
      "201, 100, 2, 0", // longer than needed
      "16, 65536, 65536, -1", // the product wraps to 0 in 32 bits
      "16, 2147483647, 2, -1", // the product wraps to -2 in 32 bits
      "16, 2147483647, 2147483647, -1", // the largest product
      "16, -1, 2, -1", // refused by the engine itself
      "16, 4, 0, -1", // likewise
  })
  void arraysShorterThanTheFramesAreRefused(int length, int sampleNum, int chNum, int expected) {
    prepareStereo();
    final float[] data = new float[length];
    assertEquals(expected, RadizIzedevuDaza_process__SWIG_1(handle, null, data, sampleNum, chNum));
  }

  @Test
  void aRefusedShortArrayChangesNothing() {
    final float[] stream = TestStreams.signal(48000, 2, 1);
    final float[] block = java.util.Arrays.copyOf(stream, 2 * 4096);
    prepareStereo();
    assertEquals(0, RadizIzedevuDaza_process__SWIG_1(handle, null, block, 4096, 2));
    assertEquals(-1, RadizIzedevuDaza_process__SWIG_1(handle, null, block, 4096, 3),
        "wrong channel count");
    assertEquals(-1, RadizIzedevuDaza_process__SWIG_1(handle, null, new float[8191], 4096, 2));
    assertEquals(0, RadizIzedevuDaza_process_tail(handle, null));
    final String withRefusals = RadizIzedevuDaza_get_result__SWIG_1(handle, null);

    final long other = new_RadizIzedevuDaza();
    try {
      assertEquals(0, RadizIzedevuDaza_init(other, null));
      assertEquals(0, RadizIzedevuDaza_prepare(other, null, STEREO_48K));
      assertEquals(0, RadizIzedevuDaza_process__SWIG_1(other, null, block, 4096, 2));
      assertEquals(0, RadizIzedevuDaza_process_tail(other, null));
      assertEquals(RadizIzedevuDaza_get_result__SWIG_1(other, null), withRefusals);
    } finally {
      delete_RadizIzedevuDaza(other);
    }
  }

  // Each report counts as one more scoring call ("score_mean" depends on
  // that count), so each overload reads the first report of its own engine.
  @Test
  void bothResultOverloadsGiveTheSameReport() {
    final float[] stream = TestStreams.signal(48000, 2, 1);
    final long[] engines = {handle, new_RadizIzedevuDaza(), new_RadizIzedevuDaza()};
    try {
      for (long engine : engines) {
        assertEquals(0, RadizIzedevuDaza_init(engine, null));
        assertEquals(0, RadizIzedevuDaza_prepare(engine, null, STEREO_48K));
        for (int done = 0; done + 4096 <= stream.length / 2; done += 4096) {
          final float[] block =
              java.util.Arrays.copyOfRange(stream, 2 * done, 2 * (done + 4096));
          assertEquals(0, RadizIzedevuDaza_process__SWIG_1(engine, null, block, 4096, 2));
        }
      }
      final String report = RadizIzedevuDaza_get_result__SWIG_1(engines[0], null);
      assertTrue(report.startsWith("{\""), report);
      assertEquals(report, RadizIzedevuDaza_get_result__SWIG_0(engines[1], null, 0), "arg 0");
      assertEquals(report, RadizIzedevuDaza_get_result__SWIG_0(engines[2], null, 7), "arg 7");
    } finally {
      delete_RadizIzedevuDaza(engines[1]);
      delete_RadizIzedevuDaza(engines[2]);
    }
  }

  @Test
  void statusErrorsComeBackUnchanged() {
    final float[] block = new float[2];
    assertEquals(-2, RadizIzedevuDaza_prepare(handle, null, STEREO_48K), "prepare before init");
    assertEquals("", RadizIzedevuDaza_get_result__SWIG_1(handle, null), "report before prepare");
    assertEquals(0, RadizIzedevuDaza_init(handle, null));
    assertEquals(-2, RadizIzedevuDaza_init(handle, null), "second init");
    assertEquals(-2, RadizIzedevuDaza_process__SWIG_1(handle, null, block, 1, 2),
        "process before prepare");
    assertEquals(-2, RadizIzedevuDaza_process_tail(handle, null), "tail before prepare");
    assertEquals(-1, RadizIzedevuDaza_prepare(handle, null, "not json"), "bad document");
    assertEquals(0, RadizIzedevuDaza_prepare(handle, null, STEREO_48K));

    RadizIzedevuDaza_release(handle, null);
    assertEquals(-2, RadizIzedevuDaza_process__SWIG_1(handle, null, block, 1, 2),
        "process after release");
    assertEquals("", RadizIzedevuDaza_get_result__SWIG_0(handle, null, 0),
        "report after release");
    assertEquals(0, RadizIzedevuDaza_reset(handle, null), "reset after release");
    assertEquals(0, RadizIzedevuDaza_process__SWIG_1(handle, null, block, 1, 2),
        "process after reset");
  }

  @Test
  void configTextKeepsNonAsciiCharacters() {
    assertEquals(0, RadizIzedevuDaza_init(handle, null));
    // Outside ASCII, but inside the range where modified UTF-8 and UTF-8
    // agree; the engine ignores the unknown key.
    final String config = "[{\"type\":\"alg_param\",\"param\":{\"sample_rate\":48000,"
        + "\"num_channel\":2,\"max_block_size\":4096}},"
        + "{\"type\":\"business_param\",\"param\":{\"note\":\"Größe \u00e9\u4e2d\"}}]";
    assertEquals(0, RadizIzedevuDaza_prepare(handle, null, config));
  }
}
