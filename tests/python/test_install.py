"""The package as `cmake --install` lays it out, the partition command, and no leaks."""

import gc
import os
import subprocess
import sys

import zqr


def test_the_installed_package_imports_and_answers(tmp_path):
    build = os.environ["ZQR_BUILD_DIR"]
    subprocess.run(["cmake", "--install", build, "--prefix", str(tmp_path)], check=True,
                   capture_output=True)
    version = f"python{sys.version_info[0]}.{sys.version_info[1]}"
    site = tmp_path / "lib" / version / "dist-packages"
    assert (site / "zqr" / "_zqr.pyi").exists()
    run = subprocess.run(
        [sys.executable, "-c",
         "import zqr; print(zqr.__file__); print(zqr.filter([{'a': 1}, {'a': 2}], 'a > 1'))"],
        env={**os.environ, "PYTHONPATH": str(site)}, capture_output=True, text=True, check=True)
    assert run.stdout.splitlines() == [str(site / "zqr" / "__init__.py"), "[{'a': 2}]"]


def test_the_partition_command_makes_one_database_a_partition(tmp_path, people_file):
    run = subprocess.run([sys.executable, "-m", "zqr.partition", "--out", str(tmp_path), "-n", "3",
                          people_file], capture_output=True, text=True)
    assert run.returncode == 0, run.stderr
    parts = run.stdout.split()
    assert len(parts) == 3
    assert sum(len(zqr.Database(p)) for p in parts) == 2000
    failed = subprocess.run([sys.executable, "-m", "zqr.partition", "--out", str(tmp_path), "-n",
                             "2", str(tmp_path / "missing.jsonl")], capture_output=True, text=True)
    assert failed.returncode == 2 and "missing.jsonl" in failed.stderr


def test_repeated_calls_leave_no_python_objects_behind(people_db):
    def calls():
        with zqr.Database(people_db) as db:
            db.count("age > 50")
            list(db.query("age == 3", ["id"]))
            try:
                db.count("age >")
            except zqr.PredicateError:
                pass
        zqr.filter([{"a": 1}], "a == 1")

    calls()
    gc.collect()
    before = len(gc.get_objects())
    for _ in range(200):
        calls()
    gc.collect()
    assert len(gc.get_objects()) - before < 50
