"""zqr.dask on a local cluster of worker processes."""

import os

import pytest

import zqr

distributed = pytest.importorskip("distributed")
import zqr.dask  # noqa: E402

PREDICATES = ["age >= 18", "score < 10 || city == \"Lima\"", 'name =~ "Bob.*"', "!(age > 3)"]


@pytest.fixture(scope="module")
def cluster():
    with distributed.LocalCluster(n_workers=3, threads_per_worker=1, processes=True,
                                  dashboard_address=None, host="127.0.0.1") as local:
        with distributed.Client(local) as client:
            yield client


@pytest.fixture(scope="module")
def parts(tmp_path_factory, people_file):
    out = tmp_path_factory.mktemp("parts")
    return zqr.dask.partition([people_file], str(out), 4, key="name")


@pytest.mark.parametrize("predicate", PREDICATES)
def test_partitions_answer_as_one_database(cluster, parts, people_db, predicate):
    with zqr.Database(people_db) as whole:
        expected = sorted(r["id"] for r in whole.query(predicate, ["id"]))
        assert zqr.dask.count(cluster, parts, predicate) == len(expected)
    bag = zqr.dask.query(cluster, parts, predicate, fields=["id", "age"], as_frame=False)
    assert sorted(r["id"] for r in bag.compute()) == expected
    frame = zqr.dask.query(cluster, parts, predicate, fields=["id"]).compute()
    assert sorted(frame["id"].tolist()) == expected


def test_a_rejected_predicate_fails_on_the_client(cluster, parts):
    with pytest.raises(zqr.PredicateError) as caught:
        zqr.dask.count(cluster, parts, "age >= && 1")
    assert caught.value.position == 6


def test_a_missing_or_corrupt_partition_is_named(cluster, parts, tmp_path):
    missing = str(tmp_path / "missing.zqrdb")
    with pytest.raises(zqr.dask.PartitionError, match="missing.zqrdb"):
        zqr.dask.count(cluster, parts + [missing], "age > 1")
    corrupt = tmp_path / "corrupt.zqrdb"
    corrupt.write_bytes(os.urandom(8192))
    with pytest.raises(zqr.dask.PartitionError, match="corrupt.zqrdb"):
        zqr.dask.count(cluster, [str(corrupt)] + parts, "age > 1")


class KillOnce(distributed.WorkerPlugin):
    """Ends its worker's process at the first partition it opens, once per cluster."""

    def __init__(self, marker):
        self.marker = marker

    def setup(self, worker):
        import zqr.dask as target
        opened = target._opened

        def dying(path):
            try:
                os.close(os.open(self.marker, os.O_CREAT | os.O_EXCL))
            except FileExistsError:
                return opened(path)
            os._exit(1)

        target._opened = dying


def test_a_killed_worker_is_retried(cluster, parts, people_db, tmp_path):
    with zqr.Database(people_db) as whole:
        expected = whole.count("age >= 18")
    cluster.register_worker_plugin(KillOnce(str(tmp_path / "killed")), name="kill-once")
    try:
        assert zqr.dask.count(cluster, parts, "age >= 18") == expected
        assert (tmp_path / "killed").exists()
    finally:
        cluster.unregister_worker_plugin("kill-once")
