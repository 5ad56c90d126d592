#!/usr/bin/env python3
"""/api/v1/health while idle connections take every descriptor the backend can open.

/health p99 alone (10 probes a second on new connections from 127.0.0.1), then while 2,000 idle connections from
127.0.1.1-100 are held (each reopened as soon as the service closes it), then alone again; and the probes that
failed. The backend's open descriptors are read from /proc while the connections are held.

    descriptor_load.py PORT PID [--seconds 20] [--idle 2000]
"""
import argparse
import asyncio
import multiprocessing
import os

from connection_load import percentile, probe_health
from hostile_load import in_process


async def hold(port, sources, stop):
    async def one(source):
        from connection_load import open_from
        while not stop.is_set():
            try:
                reader, writer = await open_from(source, port)
                await reader.read()  # until the service closes it
                writer.close()
            except OSError:
                await asyncio.sleep(0.05)
    await asyncio.gather(*(one(s) for s in sources))


def descriptors(pid):
    return len(os.listdir(f"/proc/{pid}/fd"))


async def main():
    p = argparse.ArgumentParser()
    p.add_argument("port", type=int)
    p.add_argument("pid", type=int)
    p.add_argument("--seconds", type=int, default=20)
    p.add_argument("--idle", type=int, default=2000)
    args = p.parse_args()

    def ms(values):
        return [x * 1000 for x in values]

    alone, alone_failed = await probe_health(args.port, args.seconds)
    alone = ms(alone)
    print(f"  alone: /health p99 {percentile(alone, 99):.1f} ms, {alone_failed} failed; "
          f"{descriptors(args.pid)} descriptors open")
    stop_flag = multiprocessing.Event()
    sources = [f"127.0.1.{1 + i % 100}" for i in range(args.idle)]
    workers = [multiprocessing.Process(target=in_process, args=(hold, args.port, sources[n::4], stop_flag))
               for n in range(4)]
    for w in workers:
        w.start()
    await asyncio.sleep(5)
    held_descriptors = descriptors(args.pid)
    loaded, failed = await probe_health(args.port, args.seconds)
    stop_flag.set()
    for w in workers:
        w.join()
    loaded = ms(loaded)
    after, after_failed = await probe_health(args.port, args.seconds)
    after = ms(after)
    floor = max(percentile(alone, 99), percentile(after, 99))
    print(f"  {args.idle} idle held ({held_descriptors} descriptors open of 1024): /health p99 "
          f"{percentile(loaded, 99):.1f} ms against {floor:.1f} ms alone = {percentile(loaded, 99) / floor:.2f}x, "
          f"{len(loaded)} answered, {failed} failed")
    print(f"  alone again: /health p99 {percentile(after, 99):.1f} ms, {after_failed} failed")


if __name__ == "__main__":
    asyncio.run(main())
