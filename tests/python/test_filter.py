"""zqr.filter over lists of dicts and data frames, and the errors it raises."""

import pytest

import zqr

PEOPLE = [
    {"name": "Ann", "age": 31, "score": 2.5},
    {"name": "Bob", "age": 17},
    {"name": "Cid", "score": 9.0},
    {"name": "Dee", "age": 64, "score": -1.0},
]


@pytest.mark.parametrize("predicate, names", [
    ("age >= 18", ["Ann", "Dee"]),
    ("!(age >= 18)", ["Bob"]),           # an unknown age is neither
    ("score > 0 || age < 20", ["Ann", "Bob", "Cid"]),
    ('name =~ "[AB].*"', ["Ann", "Bob"]),
])
def test_filter_keeps_the_qualifying_dicts_in_order(predicate, names):
    kept = zqr.filter(PEOPLE, predicate)
    assert [r["name"] for r in kept] == names
    assert all(any(r is p for p in PEOPLE) for r in kept)


def test_a_schema_overrides_inference():
    records = [{"n": 1}, {"n": 300}]
    assert zqr.filter(records, "n > 200", schema={"n": "uint16"}) == [{"n": 300}]
    with pytest.raises(zqr.DataError) as caught:
        zqr.filter(records, "n > 200", schema={"n": "uint8"})
    assert caught.value.line == 2


def test_a_rejected_predicate_carries_message_position_and_caret():
    with pytest.raises(zqr.PredicateError) as caught:
        zqr.filter(PEOPLE, "age >= 18 &&")
    error = caught.value
    assert error.position == 12
    assert "syntax error" in error.message
    assert error.predicate == "age >= 18 &&"
    lines = str(error).splitlines()
    assert lines[-2] == "age >= 18 &&" and lines[-1] == " " * 12 + "^"


def test_contradicting_records_are_a_data_error_naming_the_record():
    with pytest.raises(zqr.DataError) as caught:
        zqr.filter([{"a": 1}, {"a": "x"}], "a == 1")
    assert caught.value.line == 2


def test_records_that_are_not_dicts_are_refused():
    with pytest.raises(TypeError):
        zqr.filter([{"a": 1}, 5], "a == 1")


def test_check_against_a_schema():
    zqr.check("age >= 18", {"age": "int64"})
    with pytest.raises(zqr.PredicateError):
        zqr.check("height > 2", {"age": "int64"})


def test_data_frames_give_their_qualifying_rows():
    pandas = pytest.importorskip("pandas")
    frame = pandas.DataFrame({"name": ["Ann", "Bob", "Cid"], "age": [31, None, 12]},
                             index=[10, 20, 30])
    kept = zqr.filter(frame, "age < 20 || name == \"Ann\"")
    assert list(kept.index) == [10, 30]
    assert zqr.filter(frame.iloc[:0], "age < 20").empty
