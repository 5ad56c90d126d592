#!/usr/bin/env python3
"""Connections that hold on, against a backend on loopback.

Phase 1 holds idle connections (connected, sending nothing, reopened when closed) spread over source
addresses in 127.0.1.0/24, slow ones (one header line every 10 s) and refused ones past the per-address cap
from 127.0.2.1, while /api/v1/health is asked 10 times a second on a new connection from 127.0.0.1: its
latencies. Phase 2 runs busy keep-alive clients, each on its own connection looping GET sections/mine from 16
source addresses in 127.0.3.0/24: requests not answered within 5 s.

Phase 3 (with --storm-pid) measures the service's resident memory after a warm-up of normal requests (64 at once,
as many as the database connections), then 10 s after 32 connections have sent 20 s of malformed bodies (random bytes, deep nesting, 1 MB strings, invalid UTF-8).

    connection_load.py PORT TOKEN [--seconds 60] [--idle 10000] [--slow 256] [--refused 500] [--busy 256,1024]
                       [--storm-pid PID]
"""
import argparse
import asyncio
import multiprocessing
import os
import random
import resource
import socket
import time

UNANSWERED_AFTER = 5.0


def percentile(values, p):
    if not values:
        return float("nan")
    values = sorted(values)
    return values[min(len(values) - 1, int(len(values) * p / 100))]


async def open_from(source, port):
    sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
    sock.setblocking(False)
    sock.bind((source, 0))
    await asyncio.get_running_loop().sock_connect(sock, ("127.0.0.1", port))
    return await asyncio.open_connection(sock=sock)


async def read_answer(reader):
    """Reads one answer with a Content-Length; answers its status."""
    head = await reader.readuntil(b"\r\n\r\n")
    length = 0
    for line in head.split(b"\r\n"):
        if line.lower().startswith(b"content-length:"):
            length = int(line.split(b":", 1)[1])
    if length:
        await reader.readexactly(length)
    return int(head[9:12])


async def hold_idle(source, port, stop, counts):
    while not stop.is_set():
        try:
            reader, writer = await open_from(source, port)
            counts["opened"] += 1
            await reader.read()  # until the service closes it
            writer.close()
        except OSError:
            counts["failed"] += 1
            await asyncio.sleep(0.5)


async def hold_slow(source, port, stop, counts):
    while not stop.is_set():
        try:
            reader, writer = await open_from(source, port)
            counts["opened"] += 1
            writer.write(b"GET /api/v1/health HTTP/1.1\r\n")
            line = 0
            while not stop.is_set() and not reader.at_eof():
                try:
                    await asyncio.wait_for(reader.read(1), 10)
                except asyncio.TimeoutError:
                    writer.write(b"X-Slow: %d\r\n" % line)
                    line += 1
            writer.close()
        except (OSError, ConnectionError):
            counts["failed"] += 1
            await asyncio.sleep(0.5)


async def hold_refused(source, port, stop, counts):
    while not stop.is_set():
        try:
            reader, writer = await open_from(source, port)
            await reader.read()
            counts["closed"] += 1
            writer.close()
        except (OSError, ConnectionError):
            counts["closed"] += 1
        await asyncio.sleep(1)


async def probe_health(port, seconds):
    latencies, failures = [], 0
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        started = time.monotonic()
        try:
            reader, writer = await asyncio.wait_for(open_from("127.0.0.1", port), 10)
            writer.write(b"GET /api/v1/health HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n")
            status = await asyncio.wait_for(read_answer(reader), 10)
            writer.close()
            if status == 200:
                latencies.append(time.monotonic() - started)
            else:
                failures += 1
        except (OSError, ConnectionError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            failures += 1
        await asyncio.sleep(max(0, 0.1 - (time.monotonic() - started)))
    return latencies, failures


async def hold_slice(port, idle_sources, slow, refused, stop_flag, queue):
    """One holder process's share of the held connections, until `stop_flag` is set."""
    stop = asyncio.Event()
    idle, slow_counts, refused_counts = {"opened": 0, "failed": 0}, {"opened": 0, "failed": 0}, {"closed": 0}
    tasks = []
    for i, source in enumerate(idle_sources):
        tasks.append(asyncio.create_task(hold_idle(source, port, stop, idle)))
        if i % 500 == 499:
            await asyncio.sleep(0.05)  # spread the first connects over the accept queue
    for _ in range(slow):
        tasks.append(asyncio.create_task(hold_slow("127.0.2.1", port, stop, slow_counts)))
    if refused:
        await asyncio.sleep(2)  # the slow ones first take 127.0.2.1's places
    for _ in range(refused):
        tasks.append(asyncio.create_task(hold_refused("127.0.2.1", port, stop, refused_counts)))
    while not stop_flag.is_set():
        await asyncio.sleep(0.2)
    stop.set()
    for t in tasks:
        t.cancel()
    await asyncio.gather(*tasks, return_exceptions=True)
    queue.put((idle, slow_counts, refused_counts))


def holder(port, idle_sources, slow, refused, stop_flag, queue):
    asyncio.run(hold_slice(port, idle_sources, slow, refused, stop_flag, queue))


async def phase_hold(args):
    # The held connections live in processes of their own, so that the timing of /health never waits on them.
    processes = 4
    sources = [f"127.0.1.{1 + i % 100}" for i in range(args.idle)]
    stop_flag, queue = multiprocessing.Event(), multiprocessing.Queue()
    workers = [multiprocessing.Process(target=holder, args=(args.port, sources[n::processes],
                                                            args.slow if n == 0 else 0,
                                                            args.refused if n == 0 else 0, stop_flag, queue))
               for n in range(processes)]
    for w in workers:
        w.start()
    await asyncio.sleep(5)
    latencies, failures = await probe_health(args.port, args.seconds)
    stop_flag.set()
    idle, slow, refused = {"opened": 0, "failed": 0}, {"opened": 0, "failed": 0}, {"closed": 0}
    for _ in workers:
        for total, part in zip((idle, slow, refused), await asyncio.to_thread(queue.get)):
            for key in total:
                total[key] += part[key]
    for w in workers:
        w.join()
    ms = [x * 1000 for x in latencies]
    print(f"  hold {args.idle} idle + {args.slow} slow + {args.refused} refused, {args.seconds}s: "
          f"health p50 {percentile(ms, 50):.1f} ms, p99 {percentile(ms, 99):.1f} ms, max {max(ms, default=0):.1f} ms, "
          f"{len(ms)} answered, {failures} failed; idle opened {idle['opened']} (failed {idle['failed']}), "
          f"slow opened {slow['opened']}, refused closes {refused['closed']}")


async def busy_client(source, port, token, end, stats):
    request = (b"GET /api/v1/sections/mine HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer "
               + token.encode() + b"\r\n\r\n")
    while time.monotonic() < end:
        try:
            reader, writer = await open_from(source, port)
        except OSError:
            stats["connect_failed"] += 1
            await asyncio.sleep(0.1)
            continue
        try:
            while time.monotonic() < end:
                started = time.monotonic()
                writer.write(request)
                status = await asyncio.wait_for(read_answer(reader), UNANSWERED_AFTER)
                stats["latencies"].append(time.monotonic() - started)
                if status != 200:
                    stats["non_200"] += 1
        except asyncio.TimeoutError:
            stats["unanswered"] += 1
        except (OSError, ConnectionError, asyncio.IncompleteReadError):
            stats["closed"] += 1
        writer.close()


async def phase_busy(args, clients):
    stats = {"latencies": [], "unanswered": 0, "non_200": 0, "closed": 0, "connect_failed": 0}
    end = time.monotonic() + args.seconds
    tasks = [asyncio.create_task(busy_client(f"127.0.3.{1 + i % 16}", args.port, args.token, end, stats))
             for i in range(clients)]
    await asyncio.gather(*tasks)
    ms = [x * 1000 for x in stats["latencies"]]
    print(f"  {clients} busy keep-alive clients, {args.seconds}s: {len(ms)} answered "
          f"({len(ms) / args.seconds:.0f}/s), p99 {percentile(ms, 99):.1f} ms, max {max(ms, default=0):.1f} ms, "
          f"unanswered after 5 s {stats['unanswered']}, non-200 {stats['non_200']}, closed {stats['closed']}")


def resident_kib(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


MALFORMED = [
    lambda: os.urandom(random.randint(1, 200000)),
    lambda: b'{"email":' + b"[" * 100000 + b"]" * 100000 + b"}",
    lambda: b'{"email":"' + b"a" * 1000000 + b'"}',
    lambda: b'{"sectionName":"' + b"\xff\xfe\xc3" * 300000 + b'","encryptedData":"","nonce":""}',
]
STORM_PATHS = ["/api/v1/auth/login", "/api/v1/auth/register", "/api/v1/sections/upload", "/api/v1/sections/share"]


async def storm_client(port, token, end, counts):
    while time.monotonic() < end:
        try:
            reader, writer = await open_from("127.0.0.1", port)
            body = random.choice(MALFORMED)()
            writer.write(b"POST %s HTTP/1.1\r\nHost: 127.0.0.1\r\nAuthorization: Bearer %s\r\n"
                         b"Content-Type: application/json\r\nContent-Length: %d\r\nConnection: close\r\n\r\n"
                         % (random.choice(STORM_PATHS).encode(), token.encode(), len(body)))
            writer.write(body)
            await asyncio.wait_for(read_answer(reader), 15)
            counts["sent"] += 1
            writer.close()
        except (OSError, ConnectionError, asyncio.TimeoutError, asyncio.IncompleteReadError):
            counts["cut"] += 1


async def phase_storm(args):
    end = time.monotonic() + 10
    stats = {"latencies": [], "unanswered": 0, "non_200": 0, "closed": 0, "connect_failed": 0}
    await asyncio.gather(*[busy_client("127.0.0.1", args.port, args.token, end, stats) for _ in range(64)])
    before = resident_kib(args.storm_pid)
    counts = {"sent": 0, "cut": 0}
    end = time.monotonic() + 20
    await asyncio.gather(*[storm_client(args.port, args.token, end, counts) for _ in range(32)])
    peak = resident_kib(args.storm_pid)
    await asyncio.sleep(10)
    after = resident_kib(args.storm_pid)
    print(f"  malformed storm: RSS after warm-up {before / 1024:.1f} MiB, right after the storm {peak / 1024:.1f} MiB, "
          f"10 s later {after / 1024:.1f} MiB (ratio {after / before:.2f}); {counts['sent']} bodies answered, "
          f"{counts['cut']} cut")


async def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("port", type=int)
    parser.add_argument("token")
    parser.add_argument("--seconds", type=int, default=60)
    parser.add_argument("--idle", type=int, default=10000)
    parser.add_argument("--slow", type=int, default=256)
    parser.add_argument("--refused", type=int, default=500)
    parser.add_argument("--busy", default="256,1024")
    parser.add_argument("--storm-pid", type=int, default=0)
    args = parser.parse_args()
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    resource.setrlimit(resource.RLIMIT_NOFILE, (hard, hard))
    if args.storm_pid:
        await phase_storm(args)
    if args.idle or args.slow or args.refused:
        await phase_hold(args)
    for clients in [int(n) for n in args.busy.split(",") if n]:
        await phase_busy(args, clients)


if __name__ == "__main__":
    asyncio.run(main())
