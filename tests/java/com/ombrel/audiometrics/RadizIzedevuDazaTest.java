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
             () -> engine.getResult(0), engine::reset, engine::release}) {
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
          assertThrows(NullPointerException.class, () -> engine.process(null, 1, 2))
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
