#!/usr/bin/env python3
"""Strangers' loads against a backend on loopback, each reported as a ratio to a floor measured in the same run.

1. /api/v1/health p99 alone (10 probes a second on new connections from 127.0.0.1), then while 160 clients from
   160 addresses (127.0.4.0/24) log in without pause, each as an unknown address so that every attempt runs a
   hash; a client refused as busy comes back after the answer's Retry-After, and then again with clients that
   come back at once.
2. The service's resident memory idle, then with 100 unauthenticated 8 MiB upload bodies in flight from
   127.0.5.0/24 (each connection sends its head and then its body as fast as the service takes it).
3. /health p99 while 1,280 connections from 127.0.6.0/24 drip a login body, one byte every 8 s (reopened when
   the service closes them), and the probes that failed.

    hostile_load.py PORT PID [--seconds 20]
"""
import argparse
import asyncio
import multiprocessing
import resource
import time

from connection_load import open_from, percentile, probe_health, read_answer, resident_kib

BUSY_RETRY_SECONDS = 2  # the Retry-After of a login refused because the hashing queue is full


async def login_storm(port, sources, stop, honour_retry=True):
    async def client(source, n):
        while not stop.is_set():
            try:
                reader, writer = await open_from(source, port)
                body = b'{"email":"storm%d@example.com","password":"wrong password"}' % n
                writer.write(b"POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nConnection: close\r\n"
                             b"Content-Type: application/json\r\nContent-Length: %d\r\n\r\n%s" % (len(body), body))
                status = await asyncio.wait_for(read_answer(reader), 60)
                writer.close()
                if status == 503 and honour_retry:  # the service is busy hashing: come back when it says
                    await asyncio.sleep(BUSY_RETRY_SECONDS)
            except (OSError, ConnectionError, asyncio.TimeoutError, asyncio.IncompleteReadError):
                await asyncio.sleep(0.1)
    await asyncio.gather(*(client(s, i) for i, s in enumerate(sources)))


async def big_bodies(port, sources, stop, sent):
    chunk = b"A" * (64 * 1024)
    async def client(source):
        try:
            reader, writer = await open_from(source, port)
            length = 8 * 1024 * 1024
            writer.write(b"POST /api/v1/sections/upload HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                         b"Content-Length: %d\r\n\r\n" % length)
            while length > 0 and not stop.is_set():
                writer.write(chunk)
                await writer.drain()
                sent[0] += len(chunk)
                length -= len(chunk)
            await stop.wait()
            writer.close()
        except (OSError, ConnectionError):
            pass
    await asyncio.gather(*(client(s) for s in sources))


async def drip(port, sources, stop):
    async def client(source):
        while not stop.is_set():
            try:
                reader, writer = await open_from(source, port)
                writer.write(b"POST /api/v1/auth/login HTTP/1.1\r\nHost: x\r\nContent-Type: application/json\r\n"
                             b"Content-Length: 1000\r\n\r\n")
                while not stop.is_set() and not reader.at_eof():
                    writer.write(b" ")
                    try:
                        await asyncio.wait_for(reader.read(1), 8)
                    except asyncio.TimeoutError:
                        pass
                writer.close()
            except (OSError, ConnectionError):
                await asyncio.sleep(0.5)
    await asyncio.gather(*(client(s) for s in sources))


def in_process(load, port, sources, stop_flag):
    resource.setrlimit(resource.RLIMIT_NOFILE, resource.getrlimit(resource.RLIMIT_NOFILE)[1:] * 2)
    async def run():
        stop = asyncio.Event()
        task = asyncio.ensure_future(load(port, sources, stop))
        while not stop_flag.is_set():
            await asyncio.sleep(0.2)
        stop.set()
        await asyncio.wait_for(task, 30)
    try:
        asyncio.run(run())
    except asyncio.TimeoutError:
        pass


async def under(load, port, sources, seconds, settle=3):
    """/health latencies and failures while `load` runs in a process of its own."""
    stop_flag = multiprocessing.Event()
    worker = multiprocessing.Process(target=in_process, args=(load, port, sources, stop_flag))
    worker.start()
    await asyncio.sleep(settle)
    latencies, failures = await probe_health(port, seconds)
    stop_flag.set()
    worker.join()
    return [x * 1000 for x in latencies], failures


def storm_ignoring_retry_after(port, sources, stop):
    return login_storm(port, sources, stop, honour_retry=False)


def report(what, alone, loaded, failures):
    floor, value = percentile(alone, 99), percentile(loaded, 99)
    print(f"  {what}: /health p99 {value:.1f} ms against {floor:.1f} ms alone = {value / floor:.2f}x, "
          f"{len(loaded)} answered, {failures} failed")


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("port", type=int)
    p.add_argument("pid", type=int)
    p.add_argument("--seconds", type=int, default=20)
    args = p.parse_args()
    alone, alone_failed = await probe_health(args.port, args.seconds)
    alone = [x * 1000 for x in alone]
    print(f"  alone: /health p50 {percentile(alone, 50):.1f} ms, p99 {percentile(alone, 99):.1f} ms, "
          f"{alone_failed} failed")

    logins, failed = await under(login_storm, args.port, [f"127.0.4.{1 + i}" for i in range(160)], args.seconds)
    report("160 logins at once", alone, logins, failed)
    logins, failed = await under(storm_ignoring_retry_after, args.port, [f"127.0.4.{1 + i}" for i in range(160)],
                                 args.seconds)
    report("160 logins at once, ignoring Retry-After", alone, logins, failed)

    idle = resident_kib(args.pid)
    stop_flag = multiprocessing.Event()
    worker = multiprocessing.Process(target=in_process, args=(
        lambda port, sources, stop: big_bodies(port, sources, stop, [0]), args.port,
        [f"127.0.5.{1 + i}" for i in range(100)], stop_flag))
    worker.start()
    peak = idle
    for _ in range(20):
        await asyncio.sleep(0.5)
        peak = max(peak, resident_kib(args.pid))
    stop_flag.set()
    worker.join()
    print(f"  100 unauthenticated 8 MiB bodies: RSS {peak / 1024:.1f} MiB against {idle / 1024:.1f} MiB idle "
          f"= {peak / idle:.2f}x")

    drips, failed = await under(drip, args.port, [f"127.0.6.{1 + i % 20}" for i in range(1280)], args.seconds, 10)
    report("1,280 dripping bodies", alone, drips, failed)
    after, after_failed = await probe_health(args.port, args.seconds)
    after = [x * 1000 for x in after]
    print(f"  alone again: /health p50 {percentile(after, 50):.1f} ms, p99 {percentile(after, 99):.1f} ms, "
          f"{after_failed} failed")


if __name__ == "__main__":
    asyncio.run(main())
