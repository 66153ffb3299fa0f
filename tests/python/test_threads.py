"""One open Archive shared by threads."""

import threading
from concurrent.futures import ThreadPoolExecutor

import ostrel_dat


def fetch_all(archive, file_id):
    table = None
    if archive.file_type(file_id) == ostrel_dat.FileType.StringTable:
        table = archive.string_table(file_id)
    return archive.read(file_id), table


def test_thread_pool_gives_the_sequential_results(sample, mmap):
    path, figures = sample
    with ostrel_dat.open(path, mmap=mmap) as archive:
        ids = list(archive)
        sequential = [fetch_all(archive, i) for i in ids]
        with ThreadPoolExecutor(4) as pool:
            pooled = list(pool.map(lambda i: fetch_all(archive, i), ids))
    assert pooled == sequential
    tables = [table for _, table in pooled if table is not None]
    assert len(tables) == figures["string_tables"]
    assert sum(len(t.strings) for t in tables) == figures["entries"]
    assert sum(len(e.strings) for t in tables for e in t.strings.values()) == (
        figures["string_variants"])


def test_closing_while_other_threads_read(sample, open_archive):
    path, _ = sample
    archive = open_archive(path)
    ids = list(archive)
    reading = threading.Barrier(3)
    outcomes = []

    def reader():
        reads = 0
        try:
            while True:
                for file_id in ids:
                    archive.read(file_id)
                    reads += 1
                    if reads == 100:
                        reading.wait()
        except ValueError as closed:
            outcomes.append((reads, str(closed)))

    threads = [threading.Thread(target=reader) for _ in range(2)]
    for thread in threads:
        thread.start()
    reading.wait()
    archive.close()
    for thread in threads:
        thread.join()
    assert [text for _, text in outcomes] == ["I/O operation on closed archive"] * 2
    assert all(reads >= 100 for reads, _ in outcomes)


def test_engines_on_one_archive_from_several_threads(sample):
    # Each engine runs without the GIL on threads of its own; several at once
    # on one archive give what each gives alone.
    path, _ = sample
    with ostrel_dat.open(path) as archive, ostrel_dat.open(path) as twin:
        calls = [archive.check, lambda: list(archive.search("left", ignore_case=True)),
                 lambda: ostrel_dat.diff(archive, twin)]
        alone = [call() for call in calls]
        with ThreadPoolExecutor(6) as pool:
            together = list(pool.map(lambda i: calls[i % 3](), range(6)))
    assert together == alone * 2
