"""zqr.Database and zqr.load: the API's main paths and its errors."""

import threading

import pytest

import zqr


@pytest.mark.parametrize("predicate", ["age >= 18", "age < 5 || score > 99.5",
                                       'name =~ "Zoe.*" && !(age > 50)', "city == \"Oslo\""])
def test_count_ids_and_query_agree(people_db, predicate):
    with zqr.Database(people_db) as db:
        ids = db.ids(predicate)
        assert db.count(predicate) == len(ids)
        assert ids == sorted(ids)
        assert [r["id"] for r in db.query(predicate)] == ids
        assert db.ids(predicate, index="age", threads=3) == ids


def test_query_gives_fields_limit_and_missing_values(people_db):
    with zqr.Database(people_db) as db:
        rows = list(db.query("id % 7 == 3", fields=["id", "age"], limit=3))
    assert len(rows) == 3
    assert all(set(r) == {"id", "age"} and r["age"] is None for r in rows)


def test_schema_explain_and_length(people_db):
    with zqr.Database(people_db) as db:
        assert db.schema()["age"] == "int64"
        assert db.schema()["name"] == "string"
        assert "age" in db.explain("age == 3")
        assert len(db) == 2000


def test_errors_name_what_went_wrong(people_db, tmp_path):
    with zqr.Database(people_db) as db:
        with pytest.raises(zqr.PredicateError) as caught:
            db.count("age >=")
        assert caught.value.position == 6
    with pytest.raises(zqr.Error):
        zqr.Database(str(tmp_path / "missing.zqrdb"))
    bad = tmp_path / "bad.jsonl"
    bad.write_text('{"age": 1}\n{"age": "old"}\n')
    with pytest.raises(zqr.DataError) as caught:
        zqr.load(str(tmp_path / "new.zqrdb"), [str(bad)])
    assert caught.value.file.endswith("bad.jsonl") and caught.value.line == 2


def test_append_keeps_the_schema_and_refuses_what_does_not_fit(tmp_path):
    first, second, third = (tmp_path / n for n in ("a.jsonl", "b.jsonl", "c.jsonl"))
    first.write_text('{"n": 1}\n{"n": 2}\n')
    second.write_text('{"n": 3}\n')
    third.write_text('{"n": "three"}\n')
    path = str(tmp_path / "n.zqrdb")
    assert zqr.load(path, [str(first)]) == 2
    assert zqr.load(path, [str(second)]) == 1
    with pytest.raises(zqr.DataError):
        zqr.load(path, [str(third)])
    with zqr.Database(path) as db:
        assert db.count("n > 0") == 3


def test_threads_query_in_parallel(people_db):
    with zqr.Database(people_db) as db:
        expected = db.count("score > 50")
        answers = []
        workers = [threading.Thread(target=lambda: answers.append(db.count("score > 50")))
                   for _ in range(4)]
        for w in workers:
            w.start()
        for w in workers:
            w.join()
    assert answers == [expected] * 4


def test_a_closed_database_refuses_calls(people_db):
    db = zqr.Database(people_db)
    db.close()
    with pytest.raises(zqr.Error):
        db.count("age > 1")
