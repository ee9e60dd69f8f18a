"""Whose a running process's resident memory is, mapping by mapping: /proc/PID/smaps for each
mapping's resident and anonymous pages, and glibc malloc's own headers, read from /proc/PID/mem, to
tell the mappings malloc made from the other anonymous ones.

The viewer's resident memory is mostly the libraries' code: two thirds are file pages of the driver's
libraries (libLLVM alone holds some 58 MiB), faulted in as their code first runs and given back
whenever the kernel needs the page cache. Those pages say nothing about the viewer's allocations; what
can grow with them is malloc's memory (the brk heap, the arenas of other threads, the chunks malloc
mapped on its own) and the viewer's own binary. `sizes` sums the resident KiB of each group below.
"""

import os
import re
import struct

# glibc on 64-bit: every heap of a thread's arena is a reservation of this size, aligned to it, with a
# heap_info at its start {arena, previous heap, size, mprotect_size}; a chunk malloc mapped alone has
# the IS_MMAPPED bit in its size field and fills its mapping exactly.
ARENA_HEAP_BYTES = 64 << 20
IS_MMAPPED = 0x2
PAGE = os.sysconf("SC_PAGE_SIZE")

# What each group is, in the order the report lists them; OURS are the ones the long run holds.
GROUPS = [
    ("malloc", "malloc's heap, arenas and mapped chunks"),
    ("binary", "the viewer's own binary"),
    ("library files", "libraries' file pages (code, read-only data)"),
    ("library data", "libraries' written data"),
    ("shared", "shared memory (the display connection's image buffers)"),
    ("anonymous", "other anonymous mappings (JIT code, thread stacks, the driver's own)"),
    ("kernel", "stack, vdso and the like"),
]
OURS = ("malloc", "binary")

_HEADER = re.compile(r"^([0-9a-f]+)-([0-9a-f]+) (\S+) \S+ \S+ \S+\s*(.*)$")


def mappings(pid):
    """Each mapping of the process: dict(start, end, perms, name, rss, anonymous), sizes in KiB."""
    result = []
    with open(f"/proc/{pid}/smaps") as smaps:
        for line in smaps:
            header = _HEADER.match(line)
            if header:
                start, end, perms, name = header.groups()
                result.append(dict(start=int(start, 16), end=int(end, 16), perms=perms, name=name, rss=0, anonymous=0))
            elif line.startswith("Rss:"):
                result[-1]["rss"] = int(line.split()[1])
            elif line.startswith("Anonymous:"):
                result[-1]["anonymous"] = int(line.split()[1])
    return result


def _words(memory, address, count):
    memory.seek(address)
    data = memory.read(8 * count)
    return struct.unpack(f"<{count}Q", data) if len(data) == 8 * count else None


def _present_pages(pagemap, start, end):
    """The addresses of the pages of [start, end) that are in memory or swapped out."""
    pagemap.seek(start // PAGE * 8)
    data = pagemap.read((end - start) // PAGE * 8)
    return [start + i * PAGE for i, (entry,) in enumerate(struct.iter_unpack("<Q", data)) if entry >> 62]


def _malloc_share(memory, pagemap, mapping):
    """Resident KiB of an anonymous read-write mapping that are malloc's: the heaps of threads'
    arenas, and the chunks malloc mapped one by one. The kernel merges neighbouring anonymous
    mappings, so one mapping may hold several of these and the driver's own pages besides; only
    pages in memory are looked at, as every chunk's first page, its header, is written."""
    present = _present_pages(pagemap, mapping["start"], mapping["end"])
    malloc_pages = 0
    covered_to = 0
    for page in present:
        if page < covered_to:
            malloc_pages += 1
            continue
        try:
            if page % ARENA_HEAP_BYTES == 0:
                heap = _words(memory, page, 4)  # arena, previous heap, size, mprotect_size
                if heap and heap[0] and heap[2] <= heap[3] <= ARENA_HEAP_BYTES:
                    covered_to = page + heap[3]
                    malloc_pages += 1
                    continue
            chunk = _words(memory, page, 2)  # prev_size, size with its flag bits
        except OSError:  # unmapped since smaps was read
            return 0
        if chunk and chunk[0] == 0 and chunk[1] % PAGE == IS_MMAPPED and page + chunk[1] - IS_MMAPPED <= mapping["end"]:
            covered_to = page + chunk[1] - IS_MMAPPED
            malloc_pages += 1
    return malloc_pages * PAGE // 1024


def group_of(mapping, binary):
    """The group of a whole mapping; an anonymous read-write one may be partly malloc's (see sizes)."""
    name, perms = mapping["name"], mapping["perms"]
    if name == "[heap]":
        return "malloc"
    if name.startswith("/") and os.path.realpath(name.removesuffix(" (deleted)")) == binary:
        return "binary"
    if name.startswith("/SYSV") or name.startswith("/dev/shm/") or name.startswith("/memfd:"):
        return "shared"
    if name.startswith("/"):
        return "library data" if "w" in perms else "library files"
    if name.startswith("["):
        return "kernel"
    return "anonymous"


def sizes(pid, binary):
    """Resident KiB of each group, and the mappings of each group, as ({group: KiB}, {group: n}); a
    mapping partly malloc's counts as anonymous."""
    binary = os.path.realpath(binary)
    resident = {group: 0 for group, _ in GROUPS}
    count = {group: 0 for group, _ in GROUPS}
    with open(f"/proc/{pid}/mem", "rb", buffering=0) as memory, open(f"/proc/{pid}/pagemap", "rb") as pagemap:
        for mapping in mappings(pid):
            group = group_of(mapping, binary)
            count[group] += 1
            if group == "anonymous" and mapping["perms"].startswith("rw") and mapping["rss"]:
                malloc = min(_malloc_share(memory, pagemap, mapping), mapping["rss"])
                resident["malloc"] += malloc
                resident[group] += mapping["rss"] - malloc
            else:
                resident[group] += mapping["rss"]
    return resident, count
