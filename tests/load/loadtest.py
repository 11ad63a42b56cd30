#!/usr/bin/env python3
"""The load test: nginx and php-fpm, started by examples/deploy/serve on 127.0.0.1, serve a page
that builds an archive with Vorlanth.MakeZip and streams it, and wrk drives it for a fixed time.

It checks that no request fails; that every body is, byte for byte, the reference archive of
its kind, which unzip -t, Python's zipfile and 7-Zip accept and which holds the source files;
that the php-fpm workers' memory is flat between the end of the warm-up (N requests) and the
end of the run (about 10N); and that clients that hang up in the middle of a large download
stop the stream and leave no descriptor, scratch file or memory behind in any worker. Each kind
of archive is also built through a scratch file (TempFileName). It prints the figures.

    loadtest.py [--seconds S] [--workers W]

S is the time under load in all (default 60: a tenth warm-up, the rest the run), W the php-fpm
workers (default 4). VORLANTH_EXTENSION names build/vorlanth.so.
"""
import argparse
import concurrent.futures
import json
import os
import random
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
SERVE = os.path.join(ROOT, "examples", "deploy", "serve")
ZIPCHECK = os.path.join(ROOT, "tests", "common", "zipcheck.py")

# A fixed threshold from which glibc maps each allocation of its own and unmaps it when freed
# (by default it raises the threshold to the largest block freed and keeps that much heap), so
# that a worker's resident memory shows what it still holds, not what it last built.
MALLOC_TUNABLES = "glibc.malloc.mmap_threshold=131072"
WRK_THREADS = 2
WRK_CONNECTIONS = 8
# Growth of a worker's resident memory between two probes that still counts as noise (caches
# of PHP's allocator and the kernel's); the run prints how small a leak a request would have to
# be to stay below it.
RSS_NOISE_KB = 1024
# A hang-up reads this much of a download that is many times larger than every buffer between
# PHP and the client, so the worker is still streaming when the client goes.
HANG_UP_AFTER = 1 << 20
BIG_FILE_SIZE = 24 << 20
# The archives wrk asks for, in turn: mostly small ones, for many requests in little time, and
# every fifth a larger one in pieces; each as well through a scratch file.
CYCLE = ["small.zip", "small-temp.zip", "small.zip", "small-temp.zip", "medium.zip",
         "small.zip", "small-temp.zip", "small.zip", "small-temp.zip", "medium-temp.zip"]


class Failure(Exception):
    pass


def tool(name):
    path = shutil.which(name) or shutil.which(name, path="/usr/sbin")
    if path is None:
        raise Failure(f"{name} is missing: tools/install-deps installs it")
    return path


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, **kwargs)


def make_files(folder):
    """The sources: small (many small text files), medium (a few hundred kilobytes each of
    noise and of text) and big (noise far larger than the sockets hold), the same every run."""
    rng = random.Random(11)
    words = ["archive", "entry", "deflate", "header", "volume", "stream", "central", "local",
             "name", "size", "crc", "offset", "page", "script", "worker"]

    def text(size):
        out = bytearray()
        while len(out) < size:
            out += (" ".join(rng.choice(words) for _ in range(12)) + "\n").encode()
        return bytes(out[:size])

    files = {
        "small": {f"note{i:02}.txt": text(rng.randrange(1024, 8192)) for i in range(16)},
        "medium": {"noise.bin": rng.randbytes(192 << 10), "words.txt": text(256 << 10),
                   **{f"part{i}.csv": text(4096) for i in range(4)}},
        "big": {"big.bin": rng.randbytes(BIG_FILE_SIZE)},
    }
    for kind, contents in files.items():
        os.makedirs(os.path.join(folder, kind))
        for name, data in contents.items():
            with open(os.path.join(folder, kind, name), "wb") as file:
                file.write(data)
    return files


class Site:
    """nginx and php-fpm as examples/deploy/serve runs them, serving tests/load/pages."""

    def __init__(self, rundir, workers):
        self.rundir = rundir
        env = dict(os.environ, VORLANTH_SITE=os.path.join(HERE, "pages"),
                   FPM_CHILDREN=str(workers), GLIBC_TUNABLES=MALLOC_TUNABLES)
        for _ in range(5):
            self.port = free_port()
            started = run([SERVE, "start", rundir, str(self.port)], env=env)
            if started.returncode == 0:
                return
        raise Failure(f"nginx and php-fpm did not start: {started.stdout} {started.stderr}")

    def stop(self):
        run([SERVE, "stop", self.rundir])

    def url(self, page, **query):
        return f"http://127.0.0.1:{self.port}/{page}?" + urllib.parse.urlencode(query)

    def workers(self):
        """The pids of php-fpm's workers: the children of its master."""
        with open(os.path.join(self.rundir, "php-fpm.pid")) as file:
            master = int(file.read())
        children = set()
        for entry in filter(str.isdigit, os.listdir("/proc")):
            try:
                with open(f"/proc/{entry}/stat") as file:
                    stat = file.read()
            except FileNotFoundError:  # ended meanwhile
                continue
            if int(stat.rsplit(")", 1)[1].split()[1]) == master:
                children.add(int(entry))
        return children

    def log(self, name):
        with open(os.path.join(self.rundir, name), errors="replace") as file:
            return file.read()


def free_port():
    with socket.socket() as probe:
        probe.bind(("127.0.0.1", 0))
        return probe.getsockname()[1]


def fetch(url):
    try:
        with urllib.request.urlopen(url) as response:
            return response.status, response.headers, response.read()
    except urllib.error.HTTPError as error:
        raise Failure(f"{url}: {error}: {error.read()[:2000]!r}") from None


def check_archive(path, files):
    """unzip -t, Python's zipfile and 7-Zip accept the archive, and it holds exactly the files:
    each name with its size and its CRC-32 as zlib computes it from the source."""
    tested = run([tool("unzip"), "-t", path])
    if tested.returncode != 0 or "No errors detected" not in tested.stdout:
        raise Failure(f"unzip -t refused {path}: {tested.stdout} {tested.stderr}")
    tested = run([tool("7zz"), "t", path])
    if tested.returncode != 0 or "Everything is Ok" not in tested.stdout:
        raise Failure(f"7zz t refused {path}: {tested.stdout} {tested.stderr}")
    listed = run([sys.executable, ZIPCHECK, path])
    if listed.returncode != 0:
        raise Failure(f"Python's zipfile refused {path}: {listed.stderr}")
    entries = sorted(line.split("\t") for line in listed.stdout.splitlines())
    expected = sorted([name, str(len(data)), f"{zlib.crc32(data):08x}"]
                      for name, data in files.items())
    if entries != expected:
        raise Failure(f"{path} holds {entries}, not {expected}")


def make_references(site, variants, files, folder):
    """Fetches each kind of archive twice: both the same (so every later body can be compared
    with it byte for byte) and accepted by the real tools."""
    for name, (kind, url) in variants.items():
        status, headers, body = fetch(url)
        again = fetch(url)[2]
        if status != 200 or headers.get("Content-Length") != str(len(body)):
            raise Failure(f"{name}: status {status}, Content-Length "
                          f"{headers.get('Content-Length')} for {len(body)} bytes")
        if body != again:
            raise Failure(f"{name}: two requests gave two different archives")
        path = os.path.join(folder, name)
        with open(path, "wb") as file:
            file.write(body)
        check_archive(path, files[kind])


def drive(site, paths, seconds, references, rejects):
    """wrk for SECONDS over PATHS in turn; returns the requests served, all of them right."""
    env = dict(os.environ, LOAD_PATHS="\n".join(paths), LOAD_REFERENCES=references,
               LOAD_REJECTS=rejects)
    result = run([tool("wrk"), f"-t{WRK_THREADS}", f"-c{WRK_CONNECTIONS}", f"-d{seconds}s",
                  "--timeout", "60s", "-s", os.path.join(HERE, "check.lua"),
                  f"http://127.0.0.1:{site.port}/"], env=env)
    found = re.search(r"^RESULT (.*)$", result.stdout, re.M)
    if result.returncode != 0 or found is None:
        raise Failure(f"wrk failed: {result.stdout} {result.stderr}")
    counts = {key: int(value) for key, value in
              (field.split("=") for field in found.group(1).split())}
    failures = sum(value for key, value in counts.items() if key != "served")
    if failures:
        raise Failure(f"{failures} of {counts['served']} requests failed: {counts}; the first "
                      f"wrong bodies are in {rejects}: {sorted(os.listdir(rejects))}")
    return counts["served"]


def same_workers(site, expected):
    """php-fpm's workers, which must be EXPECTED's when given: none died and was replaced."""
    workers = site.workers()
    if expected is not None and workers != set(expected):
        raise Failure(f"php-fpm's workers {sorted(expected)} became {sorted(workers)}: one "
                      "ended and was replaced; see php-fpm's log")
    return workers


def probe(site, rundir, label, expected=None):
    """Each worker's pid, resident memory (kB) and open descriptors, read inside the workers
    while each holds one probe request, so that every request before has ended."""
    workers = same_workers(site, expected)
    folder = os.path.join(rundir, "probe", label)
    os.makedirs(folder)
    url = site.url("probe.php", dir=folder, n=len(workers))
    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        answers = [json.loads(body) for _, _, body in pool.map(fetch, [url] * len(workers))]
    seen = {answer["pid"] for answer in answers}
    if seen != workers:
        raise Failure(f"the probe reached workers {sorted(seen)}, php-fpm has {sorted(workers)}")
    # A socket's or pipe's inode differs from one connection to the next.
    return {answer["pid"]: (answer["rss_kb"],
                            {fd: re.sub(r":\[\d+\]$", "", target)
                             for fd, target in answer["fds"].items()})
            for answer in answers}


def hang_up(site, workers, label, count, big_folder, scratch, log):
    """COUNT clients, one for each worker at once, each reading HANG_UP_AFTER bytes of the big
    archive (every other one built through a scratch file) before it hangs up; returns once
    each request has logged its end."""

    def client(index):
        query = {"dir": big_folder, "name": "big.zip", "log": log, "id": f"{label}-{index}"}
        if index % 2:
            query["temp"] = scratch
        path = "/zip.php?" + urllib.parse.urlencode(query)
        with socket.create_connection(("127.0.0.1", site.port)) as connection:
            connection.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n"
                               "Connection: close\r\n\r\n".encode())
            received = 0
            while received < HANG_UP_AFTER:
                piece = connection.recv(65536)
                if not piece:
                    raise Failure(f"{label}-{index}: the download ended after {received} bytes")
                received += len(piece)

    with concurrent.futures.ThreadPoolExecutor(len(workers)) as pool:
        list(pool.map(client, range(count)))
    ids = {f"{label}-{index}" for index in range(count)}
    while True:
        with open(log) as file:
            lines = [line.split() for line in file]
        ended = {line[0]: line[1:] for line in lines if line[0] in ids}
        if len(ended) == count:
            break
        same_workers(site, workers)  # a worker that crashed logs nothing
        time.sleep(0.05)
    # connection_status() 1: the connection was aborted; 0 after it: the stream did not end.
    unstopped = {key: value for key, value in ended.items() if value != ["1", "0"]}
    if unstopped:
        raise Failure(f"streams that did not stop when their client hung up: {unstopped}")


def leftovers(before, after, scratch):
    """What the requests between two probes left open in any worker, and the scratch files."""
    found = []
    for pid, (_, fds) in after.items():
        opened = {fd: target for fd, target in fds.items()
                  if before[pid][1].get(fd) != target or "(deleted)" in target}
        if opened:
            shown = dict(list(opened.items())[:5])
            found.append(f"worker {pid} holds {len(opened)} descriptors it did not at the start, "
                         f"such as {shown}")
    files = os.listdir(scratch)
    if files:
        found.append(f"scratch files left: {files}")
    return found


def rss_line(before, after):
    return ", ".join(f"{pid}: {before[pid][0]} -> {after[pid][0]} kB "
                     f"({after[pid][0] - before[pid][0]:+})" for pid in sorted(before))


def check_logs(site):
    """Nothing went wrong in php-fpm or its workers (their PHP messages reach nginx's log)."""
    found = [line for line in site.log("php-fpm.log").splitlines()
             if re.search(r"WARNING|ERROR|ALERT|outlived", line)]
    found += [line for line in site.log("nginx-error.log").splitlines()
              if re.search(r"\[(error|crit|alert|emerg)\]|outlived", line)]
    if found:
        raise Failure("the servers' logs have:\n" + "\n".join(found))


def main():
    parser = argparse.ArgumentParser(description=__doc__.split("\n\n")[0])
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--workers", type=int, default=4)
    args = parser.parse_args()
    if not os.path.isfile(os.environ.get("VORLANTH_EXTENSION", "")):
        raise Failure("VORLANTH_EXTENSION must name build/vorlanth.so")
    for name in ("wrk", "nginx", "php-fpm8.2", "unzip", "7zz"):
        tool(name)
    began = time.monotonic()
    rundir = tempfile.mkdtemp(prefix="vorlanth-load-")
    site = None
    try:
        files = make_files(os.path.join(rundir, "files"))
        scratch, references, rejects = (os.path.join(rundir, name)
                                        for name in ("scratch", "references", "rejects"))
        for folder in (scratch, references, rejects):
            os.makedirs(folder)
        site = Site(rundir, args.workers)

        variants = {}
        for kind in ("small", "medium"):
            folder = os.path.join(rundir, "files", kind)
            variants[f"{kind}.zip"] = (kind, dict(dir=folder, name=f"{kind}.zip"))
            variants[f"{kind}-temp.zip"] = (kind, dict(dir=folder, name=f"{kind}-temp.zip",
                                                       temp=scratch))
        paths = ["/zip.php?" + urllib.parse.urlencode(variants[name][1]) for name in CYCLE]
        make_references(site, {name: (kind, site.url("zip.php", **query))
                               for name, (kind, query) in variants.items()},
                        files, references)
        sizes = ", ".join(f"{name} {os.path.getsize(os.path.join(references, name))} bytes"
                          for name in variants)
        print(f"load: {WRK_THREADS} wrk threads, {WRK_CONNECTIONS} connections, {args.workers} "
              f"php-fpm workers; archives in turn: {sizes}", flush=True)

        warm_seconds = max(1, args.seconds // 10)
        warm = drive(site, paths, warm_seconds, references, rejects)
        start = probe(site, rundir, "start")
        steady = drive(site, paths, args.seconds - warm_seconds, references, rejects)
        end = probe(site, rundir, "end", start)
        served = warm + steady
        print(f"load: requests served {served} in {args.seconds} s ({warm} in the warm-up, "
              f"{steady} after it, {served / args.seconds:.0f} a second); failures 0; every "
              "body the reference archive", flush=True)
        print(f"load: worker RSS after {warm} requests -> after {served}: "
              f"{rss_line(start, end)}", flush=True)
        growth = max(end[pid][0] - start[pid][0] for pid in start)
        per_worker = steady / len(start)
        print(f"load: largest growth {growth:+} kB, limit {RSS_NOISE_KB} kB (a leak of "
              f"{RSS_NOISE_KB * 1024 / per_worker:.0f} bytes a request would pass it)",
              flush=True)
        if growth > RSS_NOISE_KB:
            raise Failure(f"a worker's memory grew by {growth} kB under load")
        left = leftovers(start, end, scratch)
        if left:
            raise Failure("after the load: " + "; ".join(left))

        # Hang-ups: a first round brings every worker to the big archive, a second, three
        # times as long, must leave each where the first did.
        log = os.path.join(rundir, "hang-ups.log")
        open(log, "w").close()
        big = os.path.join(rundir, "files", "big")
        first, second = args.workers, 3 * args.workers
        hang_up(site, start, "first", first, big, scratch, log)
        settled = probe(site, rundir, "settled", start)
        hang_up(site, start, "second", second, big, scratch, log)
        after = probe(site, rundir, "after", start)
        print(f"hang-ups: {first + second} clients hung up after {HANG_UP_AFTER >> 20} MiB of a "
              f"{BIG_FILE_SIZE >> 20} MiB archive, half of them built through a scratch file; "
              "every stream stopped (connection aborted, the stream never reached its end)",
              flush=True)
        descriptors = ", ".join(f"{pid}: {len(start[pid][1])} -> {len(after[pid][1])}"
                                for pid in sorted(start))
        print(f"hang-ups: worker descriptors at the start -> after them: {descriptors}; "
              f"scratch files left: {len(os.listdir(scratch))}", flush=True)
        left = leftovers(start, after, scratch)
        if left:
            raise Failure("after the hang-ups: " + "; ".join(left))
        print(f"hang-ups: worker RSS after {first} -> after {first + second}: "
              f"{rss_line(settled, after)}", flush=True)
        growth = max(after[pid][0] - settled[pid][0] for pid in settled)
        if growth > RSS_NOISE_KB:
            raise Failure(f"a worker's memory grew by {growth} kB over {second} hang-ups")
        check_logs(site)
        print(f"load test passed in {time.monotonic() - began:.0f} s", flush=True)
    finally:
        if site is not None:
            site.stop()
        shutil.rmtree(rundir, ignore_errors=True)


if __name__ == "__main__":
    try:
        main()
    except Failure as failure:
        print(f"load test failed: {failure}", file=sys.stderr)
        sys.exit(1)
