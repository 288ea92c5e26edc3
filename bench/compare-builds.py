#!/usr/bin/python3
"""Two builds of Orvane and the peers, measured in one run on this machine, in one table.

    bench/compare-builds.py BEFORE_BUILD AFTER_BUILD [--core N] [--repetitions 9] [--out DIR]

BEFORE_BUILD and AFTER_BUILD are release build folders with their benchmarks built
(`cmake --build build/release --target engine_bench imaging_bench multi_image_bench
dicom_bench dicom_copy_bench rebuild_bench`). To measure an older commit, check it out
beside this one, copy this bench folder over its own and build the same targets there;
a benchmark that does not build there is left out of its column ("-").

Every program runs pinned to one core (taskset), before and after one right after the
other for each measure, and each ratio is taken against the peer measured in the same
process or the same round: OpenCV with one thread (engine and imaging benchmarks), PIL's
thumbnail (needs python3-pil), pydicom writing the same picture (needs python3-pydicom),
DCMTK's storescu (dcmtk). Medians throughout. The raw outputs go to DIR (a temporary
folder by default); the table goes to standard output as Markdown.
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def run(command, out, env=None, timeout=1800):
    """Runs `command`, keeps its output in `out` and returns it ('' when it failed)."""
    full_env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    if env:
        full_env.update(env)
    try:
        done = subprocess.run(command, capture_output=True, text=True, env=full_env, timeout=timeout)
    except (OSError, subprocess.TimeoutExpired) as error:
        text = "%s: %s\n" % (command[0], error)
        done = None
    else:
        text = done.stdout + done.stderr
    with open(out, "w") as f:
        f.write(" ".join(command) + "\n" + text)
    return text if done is not None and done.returncode == 0 else ""


class Runner:
    def __init__(self, args):
        self.core = str(args.core)
        self.repetitions = str(args.repetitions)
        self.out = args.out
        self.builds = {"before": os.path.abspath(args.before), "after": os.path.abspath(args.after)}

    def pinned(self, command):
        return ["taskset", "-c", self.core] + command

    def gbench(self, build, program, pattern, tag, repetitions=True, env=None):
        """Google Benchmark medians by name (ms), or {} when the program is missing."""
        path = os.path.join(self.builds[build], "bench", program)
        if not os.access(path, os.X_OK):
            return {}
        command = [path, "--benchmark_filter=" + pattern, "--benchmark_format=json"]
        if repetitions:
            command += ["--benchmark_repetitions=" + self.repetitions, "--benchmark_report_aggregates_only=true"]
        text = run(self.pinned(command), os.path.join(self.out, "%s-%s-%s.txt" % (tag, build, program)), env)
        start = text.find("{")
        if start < 0:
            return {}
        try:
            report = json.JSONDecoder().raw_decode(text[start:])[0]
        except ValueError:
            return {}
        scale = {"ns": 1e-6, "us": 1e-3, "ms": 1.0, "s": 1e3}
        result = {}
        for b in report.get("benchmarks", []):
            if b.get("error_occurred"):
                continue
            if repetitions and b.get("aggregate_name") != "median":
                continue
            name = b["name"]
            if repetitions:
                name = name[: -len("_median")]
            result[name] = dict(b, ms=b["real_time"] * scale[b.get("time_unit", "ns")])
        return result

    def both(self, program, pattern, tag, **kw):
        return {build: self.gbench(build, program, pattern, tag, **kw) for build in ("before", "after")}


def ms(results, name):
    b = results.get(name)
    return b["ms"] if b else None


def fmt(value, unit="ms"):
    if value is None:
        return "-"
    if unit == "ms":
        return "%.3g ms" % value if value < 100 else "%.0f ms" % value
    if unit == "x":
        return "%.2fx" % value
    if unit == "MB":
        return "%.1f MB" % value
    return "%.0f" % value if unit == "" else "%s %s" % (value, unit)


def ratio(a, b):
    return a / b if a is not None and b else None


def main():
    parser = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--core", type=int, default=max(0, (os.cpu_count() or 1) - 2))
    parser.add_argument("--repetitions", type=int, default=9)
    parser.add_argument("--out", default="")
    args = parser.parse_args()
    if not args.out:
        args.out = tempfile.mkdtemp(prefix="orvane-compare-")
    os.makedirs(args.out, exist_ok=True)
    r = Runner(args)
    rows = []  # (measure, before, after, peer before, peer after, peer name, target)

    def add(measure, before, after, peer_before=None, peer_after=None, peer="", target="", unit="ms"):
        rows.append((measure, before, after, peer_before, peer_after, peer, target, unit))

    sys.stderr.write("raw outputs in %s\n" % args.out)

    # The 16-bit filters, the quarter turn and the correction chain, against OpenCV.
    engine = r.both(
        "engine_bench",
        "^BM_(Mean5x5|Median3x3|Median5x5|OpenCvMedianBlur3|OpenCvMedianBlur5|OpenCvBlur5|OpenCvRotate|DefaultChain)/"
        "|^BM_Orientation/11$",
        "engine",
    )
    for ours, peer, label, limit in (
        ("BM_Median5x5/1", "BM_OpenCvMedianBlur5/1", "5x5 median 16-bit, sequential", 1.0),
        ("BM_Mean5x5/1", "BM_OpenCvBlur5/1", "5x5 mean 16-bit, sequential", 1.0),
        ("BM_Median3x3/1", "BM_OpenCvMedianBlur3/1", "3x3 median 16-bit in place, sequential", 1.5),
        ("BM_Orientation/11", "BM_OpenCvRotate/1", "quarter turn 16-bit", 1.0),
    ):
        add(label, ms(engine["before"], ours), ms(engine["after"], ours), ms(engine["before"], peer),
            ms(engine["after"], peer), "OpenCV " + peer[len("BM_OpenCv"):].split("/")[0], "<= %.1fx" % limit)
    add("correction chain size 1", ms(engine["before"], "BM_DefaultChain/0"), ms(engine["after"], "BM_DefaultChain/0"))
    add("correction chain size 2", ms(engine["before"], "BM_DefaultChain/1"), ms(engine["after"], "BM_DefaultChain/1"),
        target="<= 1.6x size 1")
    add("  size 2 / size 1 (pixels x1.47)",
        ratio(ms(engine["before"], "BM_DefaultChain/1"), ms(engine["before"], "BM_DefaultChain/0")),
        ratio(ms(engine["after"], "BM_DefaultChain/1"), ms(engine["after"], "BM_DefaultChain/0")),
        target="<= 1.6x", unit="x")

    imaging = r.both("imaging_bench", "^BM_(Median3Plane|OpenCvMedian3)$", "imaging")
    add("3x3 median 8-bit (byte plane)", ms(imaging["before"], "BM_Median3Plane"),
        ms(imaging["after"], "BM_Median3Plane"), ms(imaging["before"], "BM_OpenCvMedian3"),
        ms(imaging["after"], "BM_OpenCvMedian3"), "OpenCV medianBlur", "<= 1.0x")

    # The multi-image list, against PIL's thumbnail on the same kind of bitmap.
    multi = r.both("multi_image_bench", "^BM_MultiImage(Thumbnail|Refill)/", "multi")
    pil = None
    if os.access("/usr/bin/python3", os.X_OK):  # Debian's, where python3-pil installs
        size = multi["after"].get("BM_MultiImageThumbnail/0", {})
        bound = [str(int(size.get("width", 174))), str(int(size.get("height", 144)))]
        text = run(r.pinned(["/usr/bin/python3", os.path.join(HERE, "ui", "pil_thumbnail.py")] + bound),
                   os.path.join(args.out, "pil.txt"))
        m = re.search(r": ([0-9.]+) ms per record", text)
        pil = float(m.group(1)) if m else None
    add("multi-image thumbnail per record", ms(multi["before"], "BM_MultiImageThumbnail/0"),
        ms(multi["after"], "BM_MultiImageThumbnail/0"), pil, pil, "PIL thumbnail", "<= 1.0x")
    for count in (100, 500, 5000):
        add("multi-image refill, %d records" % count, ms(multi["before"], "BM_MultiImageRefill/%d" % count),
            ms(multi["after"], "BM_MultiImageRefill/%d" % count), target="<= 5 ms" if count == 5000 else "")

    # The DICOM copy: both programs in the same rounds, with pydicom beside them.
    programs = [os.path.join(r.builds[b], "bin", "OrvaneRbld") for b in ("before", "after")]
    copy_bench = os.path.join(r.builds["after"], "bench", "dicom_copy_bench")
    text = run(r.pinned([copy_bench, "9"] + programs), os.path.join(args.out, "dicom-copy.txt"))
    added, faults, memory = {}, {}, {}
    for build, program in zip(("before", "after"), programs):
        m = re.search(re.escape(program) + r"\s+[0-9.]+ms\s+[0-9.]+ms\s+([0-9.-]+)ms\s+([0-9.-]+)\s+([0-9.-]+)", text)
        if m:
            added[build], faults[build], memory[build] = (float(m.group(i)) for i in (1, 2, 3))
    m = re.search(r"pydicom in process, the same picture, same rounds: ([0-9.]+) ms", text)
    pydicom = float(m.group(1)) if m else None
    add("DICOM copy, added to OrvaneRbld", added.get("before"), added.get("after"), pydicom, pydicom,
        "pydicom in process", "<= 5 ms, <= 1.0x")
    add("  same, minor page faults added", faults.get("before"), faults.get("after"), unit="")
    add("  same, peak resident MB added", memory.get("before"), memory.get("after"), unit="MB")

    # The C-STORE of 100 queued files, each build's sender against storescu in its own run.
    # storescp as it comes (Nagle on) and with TCP_NODELAY=1, fewer rounds for the slow one.
    for nodelay, rounds in (("1", "5"), ("0", "3")):
        send = {}
        for build in ("before", "after"):
            bench = os.path.join(r.builds[build], "bench", "dicom_bench")
            if not os.access(bench, os.X_OK):
                continue
            text = run(r.pinned([bench, rounds, nodelay]),
                       os.path.join(args.out, "dicom-send-%s-nodelay%s.txt" % (build, nodelay)))
            ours = re.search(r"ours \(StoreSender pass\)\s+[0-9.]+ ms\s+\(([0-9.]+) ms per file\)", text)
            peer = re.search(r"storescu, TCP_NODELAY=1\s+[0-9.]+ ms\s+\(([0-9.]+) ms per file\)", text)
            send[build] = (float(ours.group(1)) if ours else None, float(peer.group(1)) if peer else None)
        before, after = send.get("before", (None, None)), send.get("after", (None, None))
        add("C-STORE per file, 100 queued, storescp " + ("TCP_NODELAY=1" if nodelay == "1" else "as it comes"),
            before[0], after[0], before[1], after[1], "storescu TCP_NODELAY=1", "<= 1.0x" if nodelay == "1" else "")

    # OrvaneRbld as a process: the after build's bench runs both programs in turn.
    rebuild = r.gbench("after", "rebuild_bench", "", "rebuild", repetitions=False,
                       env={"ORVANE_RBLD_COMPARE": programs[0]})
    add("OrvaneRbld start to the first line of main", None, ms(rebuild, "BM_StartUpOnly/iterations:20/manual_time"),
        target="<= 5 ms")
    add("OrvaneRbld --version, start to end", ms(rebuild, "BM_VersionOnly/compare/iterations:40/manual_time"),
        ms(rebuild, "BM_VersionOnly/iterations:40/manual_time"))
    for f in (1, 0):
        key = "BM_RebuildSize2/filter:%d%s/iterations:20/manual_time"
        add("OrvaneRbld run to published, filter %s" % ("on" if f else "off"), ms(rebuild, key % (f, "/compare")),
            ms(rebuild, key % (f, "")))

    print("| measure (size 2 unless noted) | before | after | peer | peer, before's run | peer, after's run "
          "| before / peer | after / peer | target |")
    print("|---|---|---|---|---|---|---|---|---|")
    for measure, before, after, pb, pa, peer, target, unit in rows:
        print("| %s | %s | %s | %s | %s | %s | %s | %s | %s |" % (
            measure, fmt(before, unit), fmt(after, unit), peer or "", fmt(pb) if peer else "",
            fmt(pa) if peer else "", fmt(ratio(before, pb), "x") if peer else "",
            fmt(ratio(after, pa), "x") if peer else "", target))
    return 0


if __name__ == "__main__":
    sys.exit(main())
