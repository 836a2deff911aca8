package com.ombrel.audiometrics;

import static org.junit.jupiter.api.Assertions.assertEquals;
import static org.junit.jupiter.api.Assertions.assertFalse;
import static org.junit.jupiter.api.Assertions.assertThrows;
import static org.junit.jupiter.api.Assertions.assertTrue;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.ByteBuffer;
import java.nio.ByteOrder;
import java.nio.charset.StandardCharsets;
import java.util.Arrays;
import org.junit.jupiter.api.Test;
import org.junit.jupiter.params.ParameterizedTest;
import org.junit.jupiter.params.provider.CsvSource;

/** The wrapper class, used the way an application would. */
class RadizIzedevuDazaTest {
  @Test
  void statusCodesAndVersion() {
    assertEquals(0, RadizIzedevuDaza.OK_AUDIO_METRICS_LITE);
    assertEquals(-1, RadizIzedevuDaza.ERROR_AUDIO_METRICS_LITE_PARAM_ERROR);
    assertEquals(-2, RadizIzedevuDaza.ERROR_AUDIO_METRICS_LITE_STATUS_ERROR);
    assertEquals("1.4.3", RadizIzedevuDaza.version());
  }

  @Test
  void closeFreesOnceAndLaterCallsAreRefusedInJava() {
    final RadizIzedevuDaza engine = new RadizIzedevuDaza();
    assertFalse(engine.isClosed());
    engine.close();
    assertTrue(engine.isClosed());
    engine.close(); // a second free would abort the process
    final float[] block = new float[2];
    for (Runnable call : new Runnable[] {engine::init, () -> engine.prepare("[]"),
             () -> engine.process(block, 1, 2), engine::processTail, engine::getResult,
             () -> engine.getResult(0), engine::reset, engine::release,
             () -> engine.process(new short[2], 1, 2)}) {
      assertThrows(IllegalStateException.class, call::run);
    }
  }

  @Test
  void nullArgumentsThrowTheNativeExceptions() {
    try (RadizIzedevuDaza engine = new RadizIzedevuDaza()) {
      assertEquals(0, engine.init());
      assertEquals("null string",
          assertThrows(NullPointerException.class, () -> engine.prepare(null)).getMessage());
      assertEquals(0, engine.prepare(TestStreams.config(48000, 2, 4096)));
      assertEquals("null array",
          assertThrows(NullPointerException.class, () -> engine.process((float[]) null, 1, 2))
              .getMessage());
    }
  }

  @Test
  void releaseRefusesLaterCallsUntilReset() {
    try (RadizIzedevuDaza engine = new RadizIzedevuDaza()) {
      assertEquals(0, engine.init());
      assertEquals(0, engine.prepare(TestStreams.config(44100, 1, 1024)));
      engine.release();
      assertEquals(-2, engine.process(new float[4], 4, 1));
      assertEquals("", engine.getResult());
      assertEquals(0, engine.reset());
      assertEquals(0, engine.process(new float[4], 4, 1));
    }
  }

  // 16-bit PCM is the float stream scaled by 1/32768: the same report,
  // character for character, whatever the block lengths.
  @ParameterizedTest(name = "{0} Hz, {1} channel(s)")
  @CsvSource({"48000, 2", "44100, 1"})
  void pcm16GivesTheSameReportAsTheFloatPath(int sampleRate, int channels) {
    final float[] signal = TestStreams.signal(sampleRate, channels, 3);
    final short[] pcm16 = new short[signal.length];
    for (int i = 0; i < signal.length; ++i) {
      // The clipped stretch reaches both ends of the 16-bit range.
      pcm16[i] = (short) Math.max(-32768, Math.min(32767, Math.round(signal[i] * 32768.0)));
    }
    final float[] scaled = new float[pcm16.length];
    for (int i = 0; i < pcm16.length; ++i) scaled[i] = pcm16[i] / 32768.0f;

    final String config = TestStreams.config(sampleRate, channels, 4096);
    try (RadizIzedevuDaza fromShorts = new RadizIzedevuDaza();
         RadizIzedevuDaza fromFloats = new RadizIzedevuDaza()) {
      for (RadizIzedevuDaza engine : new RadizIzedevuDaza[] {fromShorts, fromFloats}) {
        assertEquals(0, engine.init());
        assertEquals(0, engine.prepare(config));
      }
      final int frames = pcm16.length / channels;
      int done = 0;
      for (int b = 0; done < frames; ++b) {
        final int n = Math.min(TestStreams.BLOCK_FRAMES[b % TestStreams.BLOCK_FRAMES.length],
            frames - done);
        final int from = done * channels;
        final int to = (done + n) * channels;
        assertEquals(0, fromShorts.process(Arrays.copyOfRange(pcm16, from, to), n, channels));
        assertEquals(0, fromFloats.process(Arrays.copyOfRange(scaled, from, to), n, channels));
        done += n;
      }
      assertEquals(0, fromShorts.processTail());
      assertEquals(0, fromFloats.processTail());
      assertEquals(fromFloats.getResult(), fromShorts.getResult());
    }
  }

  // After a large block the conversion buffer holds stale samples; a short
  // array must still be refused as the float path refuses it.
  @ParameterizedTest(name = "{0} values, {1} frames, {2} channel(s): {3}")
  @CsvSource({
    "8,    5,    2, -1", // fewer values than frames times channels
    "8,    4,    2,  0",
    "8,    0,    2, -1",
    "8,   -1,    2, -1",
    "8,    2,    1, -1", // the configuration has two channels
    "8194, 4097, 2, -1", // more than max_block_size frames
    "2, 1073741825, 2, -1", // frames times channels overflows an int
  })
  void pcm16IsRefusedLikeFloats(int values, int frames, int channels, int expected) {
    try (RadizIzedevuDaza engine = new RadizIzedevuDaza()) {
      assertEquals(0, engine.init());
      assertEquals(0, engine.prepare(TestStreams.config(48000, 2, 4096)));
      assertEquals(0, engine.process(new short[2 * 4096], 4096, 2));
      assertEquals(expected, engine.process(new short[values], frames, channels));
      if (frames > 0 && channels > 0 && (long) frames * channels <= values) return;
      assertEquals(expected, engine.process(new float[values], frames, channels));
    }
  }

  @Test
  void pcm16NullArrayThrowsLikeFloats() {
    try (RadizIzedevuDaza engine = new RadizIzedevuDaza()) {
      assertEquals(0, engine.init());
      assertEquals(0, engine.prepare(TestStreams.config(48000, 2, 4096)));
      assertEquals("null array",
          assertThrows(NullPointerException.class, () -> engine.process((short[]) null, 1, 2))
              .getMessage());
    }
  }

  // The whole stream through Java and through the C++ facade (the helper
  // program) must give the same report, character for character.
  @ParameterizedTest(name = "{0} Hz, {1} channel(s), {2} s")
  @CsvSource({"48000, 2, 6", "44100, 1, 4", "16000, 2, 3"})
  void wholeStreamGivesTheSameReportAsTheCppFacade(int sampleRate, int channels, int seconds)
      throws IOException, InterruptedException {
    final String config = TestStreams.config(sampleRate, channels, 4096);
    final float[] stream = TestStreams.signal(sampleRate, channels, seconds);
    final int frames = stream.length / channels;

    final String fromJava;
    try (RadizIzedevuDaza engine = new RadizIzedevuDaza()) {
      assertEquals(0, engine.init());
      assertEquals(0, engine.prepare(config));
      int done = 0;
      for (int b = 0; done < frames; ++b) {
        final int n = Math.min(TestStreams.BLOCK_FRAMES[b % TestStreams.BLOCK_FRAMES.length],
            frames - done);
        final float[] block = Arrays.copyOfRange(stream, done * channels, (done + n) * channels);
        assertEquals(0, engine.process(block, n, channels), "block " + b);
        done += n;
      }
      assertEquals(0, engine.processTail());
      fromJava = engine.getResult();
    }
    assertTrue(fromJava.startsWith("{\""), fromJava);
    assertEquals(cppReport(config, channels, stream), fromJava);
  }

  // Runs the helper program named by the system property
  // aml.reference.report on the same blocks.
  private static String cppReport(String config, int channels, float[] stream)
      throws IOException, InterruptedException {
    final String helper = System.getProperty("aml.reference.report");
    assertTrue(helper != null, "-Daml.reference.report=<helper program> is missing");
    final Process process = new ProcessBuilder(helper, config, Integer.toString(channels))
        .redirectError(ProcessBuilder.Redirect.INHERIT)
        .start();
    final int frames = stream.length / channels;
    try (OutputStream out = process.getOutputStream()) {
      int done = 0;
      for (int b = 0; done < frames; ++b) {
        final int n = Math.min(TestStreams.BLOCK_FRAMES[b % TestStreams.BLOCK_FRAMES.length],
            frames - done);
        final ByteBuffer bytes =
            ByteBuffer.allocate(4 + 4 * n * channels).order(ByteOrder.nativeOrder());
        bytes.putInt(n);
        bytes.asFloatBuffer().put(stream, done * channels, n * channels);
        out.write(bytes.array());
        done += n;
      }
    }
    final ByteArrayOutputStream report = new ByteArrayOutputStream();
    try (InputStream in = process.getInputStream()) {
      final byte[] chunk = new byte[8192];
      for (int got; (got = in.read(chunk)) > 0; ) report.write(chunk, 0, got);
    }
    assertEquals(0, process.waitFor(), "helper exit status");
    return new String(report.toByteArray(), StandardCharsets.UTF_8);
  }
}
