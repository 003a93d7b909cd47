package com.morvane.qkedit.test;

import java.io.ByteArrayOutputStream;
import java.io.IOException;
import java.io.InputStream;
import java.io.OutputStream;
import java.nio.charset.StandardCharsets;
import java.nio.file.Files;
import java.nio.file.Path;
import java.util.ArrayList;
import java.util.Arrays;
import java.util.Comparator;
import java.util.List;
import java.util.concurrent.TimeUnit;
import java.util.stream.Stream;

/** A temporary folder with media made by ffmpeg, and bounded external commands. */
public final class Fixtures implements AutoCloseable {
    public static final long COMMAND_TIMEOUT_SECONDS = 60;

    private final Path mDir;

    public Fixtures() throws IOException {
        mDir = Files.createTempDirectory("orvanta-jni-");
    }

    public Path dir() {
        return mDir;
    }

    public Path path(String name) {
        return mDir.resolve(name);
    }

    /** Output and exit status of a finished command. */
    public static final class Result {
        public final int status;
        public final String output;

        Result(int status, String output) {
            this.status = status;
            this.output = output;
        }
    }

    /** Runs a program with an argument vector, standard input from text (may be null). */
    public static Result run(List<String> command, String input) throws IOException, InterruptedException {
        ProcessBuilder builder = new ProcessBuilder(command);
        builder.redirectErrorStream(true);
        Process process = builder.start();
        try (OutputStream in = process.getOutputStream()) {
            if (input != null) in.write(input.getBytes(StandardCharsets.UTF_8));
        }
        ByteArrayOutputStream out = new ByteArrayOutputStream();
        Thread reader = new Thread(() -> {
            try (InputStream s = process.getInputStream()) {
                s.transferTo(out);
            } catch (IOException ignored) {
                // The process went away.
            }
        });
        reader.start();
        if (!process.waitFor(COMMAND_TIMEOUT_SECONDS, TimeUnit.SECONDS)) {
            process.destroyForcibly();
            process.waitFor(5, TimeUnit.SECONDS);
            throw new AssertionError("command timed out: " + command);
        }
        reader.join(TimeUnit.SECONDS.toMillis(5));
        return new Result(process.exitValue(), out.toString(StandardCharsets.UTF_8));
    }

    public static Result run(String... command) throws IOException, InterruptedException {
        return run(Arrays.asList(command), null);
    }

    static void ffmpeg(String... args) throws IOException, InterruptedException {
        List<String> command = new ArrayList<>(Arrays.asList("ffmpeg", "-nostdin", "-v", "error", "-y"));
        command.addAll(Arrays.asList(args));
        Result r = run(command, null);
        Check.equal(0, r.status, "ffmpeg " + command + ": " + r.output);
    }

    /** An H.264 test pattern clip. */
    public Path mp4(String name, int width, int height, double seconds, int fps) throws Exception {
        Path p = path(name);
        ffmpeg("-f", "lavfi", "-i", "testsrc=size=" + width + "x" + height + ":rate=" + fps + ":duration=" + seconds,
                "-c:v", "libx264", "-pix_fmt", "yuv420p", p.toString());
        return p;
    }

    /** A sine tone as 16-bit WAV. */
    public Path wav(String name, int rate, int channels, double seconds) throws Exception {
        Path p = path(name);
        ffmpeg("-f", "lavfi", "-i", "sine=frequency=440:sample_rate=" + rate + ":duration=" + seconds,
                "-ac", Integer.toString(channels), "-c:a", "pcm_s16le", p.toString());
        return p;
    }

    public Path text(String name, String content) throws IOException {
        Path p = path(name);
        Files.write(p, content.getBytes(StandardCharsets.UTF_8));
        return p;
    }

    /** One value of the first stream of the kind ("v" or "a"), by ffprobe. */
    public static String probeStream(Path file, String kind, String entry) throws Exception {
        Result r = run("ffprobe", "-v", "error", "-select_streams", kind + ":0", "-show_entries", "stream=" + entry,
                "-of", "default=noprint_wrappers=1:nokey=1", file.toString());
        Check.equal(0, r.status, "ffprobe " + file + ": " + r.output);
        return r.output.trim();
    }

    /** The average of an ffmpeg run with the psnr filter; 99 for identical pictures. */
    public static double averagePsnr(Result r) {
        Check.equal(0, r.status, "psnr run: " + r.output);
        int at = r.output.lastIndexOf("average:");
        Check.isTrue(at >= 0, "psnr printed: " + r.output);
        String value = r.output.substring(at + 8).split("\\s")[0];
        return value.equals("inf") ? 99 : Double.parseDouble(value);
    }

    public static double probeFormatDuration(Path file) throws Exception {
        Result r = run("ffprobe", "-v", "error", "-show_entries", "format=duration",
                "-of", "default=noprint_wrappers=1:nokey=1", file.toString());
        Check.equal(0, r.status, "ffprobe " + file + ": " + r.output);
        return Double.parseDouble(r.output.trim());
    }

    @Override
    public void close() throws IOException {
        try (Stream<Path> walk = Files.walk(mDir)) {
            walk.sorted(Comparator.reverseOrder()).forEach(p -> p.toFile().delete());
        }
    }
}
