#!/usr/bin/env python3
"""Whole-process conversions against peer tools on the same files.

Cases (each on a ~3 MP, a ~4 MP and a ~20 MP photo, a 9 MP screenshot-like graphic and two real
camera photos of 20 and 16 MP from Debian's wallpaper packages, all JPEG; see camera-photos.sh):
  J1  JPEG -> JPEG quality 85
  J2  JPEG -> WebP quality 80
  J4  fit within 1920 x 1080 -> JPEG quality 85
  J6  a 96-pixel preview (PNG)
  J8  JPEG at most 200 KB

Our side is build/vantorel-headless answering one request line per process, so every contender
is a whole process reading and writing files. Each round runs every contender once, in an order
that rotates from round to round, so drift of the machine hits all alike. Printed per contender:
the median wall time, the median CPU time (user + system, all its processes), the peak resident
memory (/usr/bin/time %M; for a shell pipeline the largest of its processes), the output's bytes,
and PSNR / SSIM against the source (for resizes against the source scaled to the output's size by
ImageMagick's Lanczos filter, so they also show how close each resize is to that one). Ratios are
to the fastest peer (time, bytes) and to the leanest peer (memory); each peer's row also shows
"ours/it", the median over the rounds of our wall time divided by that peer's in the same round.
The load average at the start is printed: on a busy machine the wall times of a program that
uses two threads suffer more than those of a single-threaded peer. Figures are printed, never
judged.

  bench/peers.py BUILD_DIR
Environment: RUNS (5), CASES (e.g. "J1,J6"), INPUTS (e.g. "photo-20mp"), SHARP_DIR (a folder whose
node_modules holds sharp; sharp is left out without it), VANTOREL_CORPUS_DIR.
"""
import base64
import json
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

IM = "/usr/bin/convert"  # ImageMagick itself, not a wrapper earlier on the PATH
TIME = "/usr/bin/time"


def need(tool):
    if shutil.which(tool) is None:
        print(f"skipped: {tool} is not installed")
        sys.exit(0)


def run_quiet(args, **kw):
    subprocess.run(args, check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, **kw)


def image_size(path):
    out = subprocess.run(["vipsheader", "-f", "width", path], capture_output=True, text=True, check=True).stdout
    out2 = subprocess.run(["vipsheader", "-f", "height", path], capture_output=True, text=True, check=True).stdout
    return int(out), int(out2)


class Bench:
    def __init__(self, build, corpus, tmp):
        self.build = build
        self.corpus = corpus
        self.tmp = tmp
        self.headless = os.path.join(build, "vantorel-headless")
        self.quality_tool = os.path.join(build, "bench", "bench_quality")
        self.sharp_dir = os.environ.get("SHARP_DIR", "")
        if self.sharp_dir and not os.path.isdir(os.path.join(self.sharp_dir, "node_modules", "sharp")):
            print(f"note: no sharp under {self.sharp_dir}/node_modules; sharp is left out")
            self.sharp_dir = ""
        self.references = {}

    # ---- inputs -------------------------------------------------------------------------------
    def prepare_inputs(self):
        c = self.corpus
        t = self.tmp
        inputs = {}
        inputs["photo-3mp"] = os.path.join(t, "photo-3mp.jpg")
        shutil.copy(os.path.join(c, "jpeg-photo-3mp-hp-photosmart.jpg"), inputs["photo-3mp"])
        inputs["photo-4mp"] = os.path.join(t, "photo-4mp.jpg")
        shutil.copy(os.path.join(c, "jpeg-photo-4mp-canon-70d-photoshop-irb.jpg"), inputs["photo-4mp"])
        # 3264 x 2448 scaled by 1.6: 5222 x 3917, 20.5 MP.
        inputs["photo-20mp"] = os.path.join(t, "photo-20mp.jpg")
        run_quiet(["vips", "resize", os.path.join(c, "jpeg-photo-8mp-picos-de-europa-420.jpg"),
                   inputs["photo-20mp"] + "[Q=92]", "1.6"])
        # Messages about photos that cannot be had go straight to our standard error.
        fetch = os.path.join(os.path.dirname(os.path.abspath(__file__)), "camera-photos.sh")
        for line in subprocess.run([fetch, self.build], stdout=subprocess.PIPE, text=True).stdout.splitlines():
            key, path = line.split(" ", 1)
            inputs[key] = os.path.join(t, key + ".jpg")
            shutil.copy(path, inputs[key])
        inputs["graphic-9mp"] = os.path.join(t, "graphic-9mp.jpg")
        ppm = os.path.join(t, "graphic.ppm")
        run_quiet([IM, "-size", "3000x3000", "xc:#eef0f3", "+antialias", "-font", "DejaVu-Sans",
                   "-draw", graphic_drawing(), "-depth", "8", ppm])
        with open(ppm, "rb") as src, open(inputs["graphic-9mp"], "wb") as dst:
            subprocess.run(["cjpeg", "-quality", "95", "-sample", "1x1"], stdin=src, stdout=dst, check=True)
        os.remove(ppm)
        wanted = os.environ.get("INPUTS")
        if wanted:
            keep = set(wanted.split(","))
            inputs = {k: v for k, v in inputs.items() if k in keep}
        return inputs

    # ---- contenders ---------------------------------------------------------------------------
    def ours(self, name, src, out_ext, config=None, preview=None):
        """Our headless driver: one process_file (or get_preview) request, then end of input."""
        out_dir = os.path.join(self.tmp, "ours-" + name)
        stem = os.path.splitext(os.path.basename(src))[0]
        if preview is not None:
            request = {"id": 1, "command": "get_preview", "args": {"path": src, "maxDim": preview}}
            out = os.path.join(self.tmp, f"ours-{name}-{stem}.png")
        else:
            request = {"id": 1, "command": "process_file",
                       "args": {"path": src, "config": config, "outputDir": out_dir}}
            out = os.path.join(out_dir, f"{stem}.{out_ext}")
        request_file = os.path.join(self.tmp, f"request-{name}-{stem}.json")
        with open(request_file, "w") as f:
            f.write(json.dumps(request) + "\n")
        return {"name": "ours", "argv": [self.headless], "stdin": request_file, "out": out,
                "out_dir": None if preview is not None else out_dir, "preview": preview is not None}

    def peer(self, name, out, argv=None, shell=None):
        return {"name": name, "argv": argv if argv else ["bash", "-c", shell], "stdin": None, "out": out,
                "out_dir": None, "preview": False}

    def sharp_peer(self, src, out, pipeline):
        if not self.sharp_dir:
            return None
        script = ("const sharp=require('sharp');"
                  f"sharp(process.argv[1]){pipeline}.toFile(process.argv[2])"
                  ".catch(e=>{console.error(e);process.exit(1)});")
        c = self.peer("sharp", out, argv=["node", "-e", script, src, out])
        c["env"] = dict(os.environ, NODE_PATH=os.path.join(self.sharp_dir, "node_modules"))
        return c

    def contenders(self, case, key, src):
        t = self.tmp
        o = lambda n, ext: os.path.join(t, f"{case}-{key}-{n}.{ext}")
        jpeg_config = lambda compression, resize: {
            "targetFormat": "jpeg", "compression": compression, "webpLossless": False, "resize": resize,
            "stripColorProfile": False, "jpegBackground": [255, 255, 255]}
        w, h = image_size(src)
        if case == "J1":
            cs = [self.ours(case, src, "jpg", jpeg_config({"mode": "quality", "quality": 85}, {"mode": "original"})),
                  self.peer("djpeg | cjpeg -optimize -progressive", o("cjpeg", "jpg"),
                            shell=f"djpeg {src} | cjpeg -optimize -progressive -quality 85 > {o('cjpeg', 'jpg')}"),
                  self.peer("vips copy", o("vips", "jpg"),
                            argv=["vips", "copy", src, o("vips", "jpg") + "[Q=85,optimize_coding,interlace,strip]"]),
                  self.peer("convert", o("im", "jpg"),
                            argv=[IM, src, "-strip", "-quality", "85", "-interlace", "JPEG", o("im", "jpg")]),
                  self.sharp_peer(src, o("sharp", "jpg"),
                                  ".jpeg({quality:85,progressive:true,optimizeCoding:true})")]
        elif case == "J2":
            cfg = jpeg_config({"mode": "quality", "quality": 80}, {"mode": "original"})
            cfg["targetFormat"] = "webp"
            cs = [self.ours(case, src, "webp", cfg),
                  self.peer("cwebp -q 80", o("cwebp", "webp"), argv=["cwebp", "-q", "80", src, "-o", o("cwebp", "webp")]),
                  self.peer("vips copy", o("vips", "webp"), argv=["vips", "copy", src, o("vips", "webp") + "[Q=80,strip]"]),
                  self.sharp_peer(src, o("sharp", "webp"), ".webp({quality:80})")]
        elif case == "J4":
            scale = min(1920 / w, 1080 / h)
            opts = "[Q=85,optimize_coding,interlace,strip]"
            cs = [self.ours(case, src, "jpg", jpeg_config({"mode": "quality", "quality": 85},
                                                           {"mode": "fitWithin", "width": 1920, "height": 1080})),
                  self.peer("vipsthumbnail", o("vipsthumbnail", "jpg"),
                            argv=["vipsthumbnail", src, "--size", "1920x1080", "-o", o("vipsthumbnail", "jpg") + opts]),
                  self.peer("vips resize", o("vipsresize", "jpg"),
                            argv=["vips", "resize", src, o("vipsresize", "jpg") + opts, f"{scale:.10f}"]),
                  self.peer("convert -resize -filter Lanczos", o("im", "jpg"),
                            argv=[IM, src, "-filter", "Lanczos", "-resize", "1920x1080", "-strip", "-quality", "85",
                                  "-interlace", "JPEG", o("im", "jpg")]),
                  self.sharp_peer(src, o("sharp", "jpg"),
                                  ".resize(1920,1080,{fit:'inside',withoutEnlargement:true})"
                                  ".jpeg({quality:85,progressive:true,optimizeCoding:true})")]
        elif case == "J6":
            cs = [self.ours(case, src, "png", preview=96),
                  self.peer("vipsthumbnail --size 96", o("vipsthumbnail", "png"),
                            argv=["vipsthumbnail", src, "--size", "96", "-o", o("vipsthumbnail", "png")])]
        elif case == "J8":
            cs = [self.ours(case, src, "jpg", jpeg_config({"mode": "targetSize", "maxKb": 200}, {"mode": "original"})),
                  self.peer("convert -define jpeg:extent=200kb", o("im", "jpg"),
                            argv=[IM, src, "-strip", "-define", "jpeg:extent=200kb", o("im", "jpg")])]
        else:
            raise ValueError(case)
        return [c for c in cs if c is not None]

    # ---- running ------------------------------------------------------------------------------
    def run_once(self, c):
        if c["out_dir"]:
            shutil.rmtree(c["out_dir"], ignore_errors=True)
        elif os.path.exists(c["out"]):
            os.remove(c["out"])
        mem_file = os.path.join(self.tmp, "mem.txt")
        stdin = open(c["stdin"], "rb") if c["stdin"] else subprocess.DEVNULL
        start = time.perf_counter()
        proc = subprocess.run([TIME, "-f", "%M %U %S", "-o", mem_file] + c["argv"], stdin=stdin,
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, env=c.get("env"))
        seconds = time.perf_counter() - start
        if c["stdin"]:
            stdin.close()
        if proc.returncode != 0:
            raise RuntimeError(f"{c['name']} failed: {proc.stderr.decode(errors='replace')[-400:]}")
        if c["stdin"]:
            reply = next((json.loads(l) for l in proc.stdout.decode().splitlines() if l.startswith('{"id"')), None)
            if reply is None or "ok" not in reply:
                raise RuntimeError(f"ours failed: {reply}")
            if c["preview"]:
                data = reply["ok"].split(",", 1)[1]
                with open(c["out"], "wb") as f:
                    f.write(base64.b64decode(data))
        with open(mem_file) as f:
            kib, user, system = f.read().strip().splitlines()[-1].split()
        return seconds, int(kib), float(user) + float(system)

    def reference_for(self, src, out):
        """The source itself, or the source scaled to the output's size."""
        if image_size(out) == image_size(src):
            return src
        w, h = image_size(out)
        key = (src, w, h)
        if key not in self.references:
            ref = os.path.join(self.tmp, f"ref-{os.path.basename(src)}-{w}x{h}.png")
            run_quiet([IM, src, "-filter", "Lanczos", "-resize", f"{w}x{h}!", "-depth", "8", ref])
            self.references[key] = ref
        return self.references[key]

    def measure_quality(self, src, out):
        ref = self.reference_for(src, out)
        r = subprocess.run([self.quality_tool, ref, out], capture_output=True, text=True)
        if r.returncode != 0:
            return "-", "-"
        psnr, ssim = r.stdout.split()
        return psnr, ssim

    def run_case(self, case, key, src, runs):
        cs = self.contenders(case, key, src)
        times = {c["name"]: [] for c in cs}
        cpus = {c["name"]: [] for c in cs}
        mems = {c["name"]: [] for c in cs}
        for r in range(runs):
            order = cs[r % len(cs):] + cs[:r % len(cs)]
            for c in order:
                s, kib, cpu = self.run_once(c)
                times[c["name"]].append(s)
                cpus[c["name"]].append(cpu)
                mems[c["name"]].append(kib)
        rows = []
        for c in cs:
            psnr, ssim = self.measure_quality(src, c["out"])
            w, h = image_size(c["out"])
            paired = [o / p for o, p in zip(times["ours"], times[c["name"]])]
            rows.append({"name": c["name"], "s": statistics.median(times[c["name"]]),
                         "cpu": statistics.median(cpus[c["name"]]), "ours_over": statistics.median(paired),
                         "mb": max(mems[c["name"]]) / 1024, "bytes": os.path.getsize(c["out"]),
                         "psnr": psnr, "ssim": ssim, "size": f"{w}x{h}"})
        peers = [r for r in rows if r["name"] != "ours"]
        fastest = min(peers, key=lambda r: r["s"])
        leanest = min(peers, key=lambda r: r["mb"])
        w, h = image_size(src)
        print(f"\n{case} {key} ({w}x{h}, {w * h / 1e6:.1f} MP)   fastest peer: {fastest['name']}, "
              f"leanest peer: {leanest['name']}")
        print(f"  {'contender':<38} {'median s':>9} {'time x':>7} {'ours/it':>7} {'cpu s':>6} {'peak MB':>8} "
              f"{'mem x':>6} {'bytes':>9} {'bytes x':>7} {'PSNR':>6} {'SSIM':>7} {'size':>10}")
        for r in rows:
            ours_over = "" if r["name"] == "ours" else f"{r['ours_over']:.2f}"
            print(f"  {r['name']:<38} {r['s']:9.3f} {r['s'] / fastest['s']:7.2f} {ours_over:>7} {r['cpu']:6.2f} "
                  f"{r['mb']:8.1f} {r['mb'] / leanest['mb']:6.2f} {r['bytes']:9d} "
                  f"{r['bytes'] / fastest['bytes']:7.3f} {r['psnr']:>6} {r['ssim']:>7} {r['size']:>10}")
        sys.stdout.flush()


def graphic_drawing():
    """3000 x 3000: flat panels, coloured text and bars without anti-aliasing, like a screenshot."""
    lines = ["fill '#2b5797' rectangle 0,0 2999,89", "fill '#ffffff' rectangle 60,150 1460,2940",
             "fill '#ffffff' rectangle 1540,150 2940,1400", "fill '#dde3ea' rectangle 1540,1460 2940,2940",
             "fill '#e81123' rectangle 2900,20 2980,70", "font-size 26"]
    colours = ["#333333", "#0000aa", "#008000", "#a31515", "#795e26", "#af00db"]
    for i in range(96):
        lines.append(f"fill '{colours[i % 6]}' text {90 + (i * 7) % 5 * 40},{200 + i * 28} "
                     f"'line {i}: value_{i * 37 % 101} = compute(item[{i}], {i * 13 % 17});'")
    for i in range(31):
        y = 200 + i * 38
        lines.append(f"fill '#444444' text 1580,{y} 'Settings entry number {i}  [on]'")
        lines.append(f"fill '#{i * 8:02x}78{255 - i * 8:02x}' rectangle 2600,{y - 22} {2620 + i * 9},{y + 4}")
    for i in range(25):
        x = 1600 + i * 52
        lines.append(f"fill '#28{100 + i * 6:02x}b4' rectangle {x},{2900 - (i * 97) % 1200 - 100} {x + 40},2900")
    return "\n".join(lines)


def main():
    if len(sys.argv) < 2:
        print(__doc__)
        return 2
    build = os.path.abspath(sys.argv[1])
    here = os.path.dirname(os.path.abspath(__file__))
    corpus = os.environ.get("VANTOREL_CORPUS_DIR", os.path.join(here, "..", "..", "shared", "corpus"))
    for tool in ["vips", "vipsthumbnail", "vipsheader", "cjpeg", "djpeg", "cwebp", IM, TIME]:
        need(tool)
    for exe in [os.path.join(build, "vantorel-headless"), os.path.join(build, "bench", "bench_quality")]:
        if not os.access(exe, os.X_OK):
            print(f"skipped: {exe} is not built")
            return 0
    if not os.path.isdir(corpus):
        print(f"skipped: no corpus at {corpus}")
        return 0
    runs = int(os.environ.get("RUNS", "5"))
    cases = os.environ.get("CASES", "J1,J2,J4,J6,J8").split(",")
    with tempfile.TemporaryDirectory(prefix="vantorel-peers-") as tmp:
        bench = Bench(build, corpus, tmp)
        inputs = bench.prepare_inputs()
        print(f"{runs} rounds per case; sharp {'included' if bench.sharp_dir else 'left out (set SHARP_DIR)'}; "
              f"load average at the start {os.getloadavg()[0]:.2f} on {os.cpu_count()} cores")
        for case in cases:
            for key, src in inputs.items():
                bench.run_case(case, key, src, runs)
    return 0


if __name__ == "__main__":
    sys.exit(main())
