"""Each package's public names are what its __all__ lists: nothing that an
import inside it brought along (annotations, logging)."""

from __future__ import annotations

import json
import subprocess
import sys

import pytest

# Names that are public (no leading underscore) and not submodules, after
# importing the package alone in a fresh interpreter.
SCRIPT = """
import importlib, json, sys, types
module = importlib.import_module(sys.argv[1])
public = sorted(name for name, value in vars(module).items()
                if not name.startswith("_") and not isinstance(value, types.ModuleType))
print(json.dumps({"public": public, "all": sorted(module.__all__)}))
"""


@pytest.mark.parametrize("package", ["audio_metrics_lite", "audio_metrics_lite.catalog",
                                     "audio_metrics_lite.dashboard"])
def test_public_names_are_all(package):
    done = subprocess.run([sys.executable, "-c", SCRIPT, package], capture_output=True,
                          text=True, timeout=60, check=True)
    names = json.loads(done.stdout)
    listed = [name for name in names["all"] if not name.startswith("_")]
    assert names["public"] == listed
