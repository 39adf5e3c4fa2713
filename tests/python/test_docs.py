"""The examples of docs/python.md run as they stand."""

import os
import re
import subprocess
import sys


def test_the_guide_examples_run(tmp_path):
    guide = os.path.join(os.environ["ZQR_SOURCE_DIR"], "docs", "python.md")
    with open(guide, encoding="utf-8") as source:
        blocks = re.findall(r"```python\n(.*?)```", source.read(), re.S)
    assert blocks
    script = tmp_path / "guide.py"
    script.write_text("\n".join(blocks))
    run = subprocess.run([sys.executable, str(script)], cwd=tmp_path, capture_output=True,
                         text=True, timeout=120)
    assert run.returncode == 0, run.stderr
    assert "[{'name': 'Ann', 'age': 31}]" in run.stdout
    assert "\n12\n" in run.stdout
