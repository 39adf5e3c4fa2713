"""Shared fixtures: a small data file and databases made from it."""

import json
import os
import random

import pytest


def write_people(path, count, seed=7):
    """count records of people, some with missing members, as JSON lines."""
    rng = random.Random(seed)
    with open(path, "w", encoding="utf-8") as out:
        for i in range(count):
            record = {"id": i, "name": f"{rng.choice(['Ann', 'Bob', 'Zoe'])}{i}",
                      "age": rng.randrange(100), "score": round(rng.uniform(0, 100), 3)}
            if i % 7 == 3:
                del record["age"]
            if i % 11 == 5:
                record["city"] = rng.choice(["Oslo", "Lima"])
            out.write(json.dumps(record) + "\n")
    return str(path)


@pytest.fixture(scope="session")
def people_file(tmp_path_factory):
    return write_people(tmp_path_factory.mktemp("data") / "people.jsonl", 2000)


@pytest.fixture(scope="session")
def people_db(tmp_path_factory, people_file):
    import zqr
    path = str(tmp_path_factory.mktemp("db") / "people.zqrdb")
    zqr.load(path, [people_file], indexes=["age"])
    return path
