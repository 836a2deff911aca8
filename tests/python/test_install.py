"""The installed package imports and finds the library from any prefix."""

from __future__ import annotations

import os
import shutil
import subprocess
import sys

import pytest


def test_installed_package_imports_under_its_prefix(tmp_path):
    build = os.environ.get("AML_BUILD_DIR", "")
    cmake = shutil.which("cmake")
    if not build or cmake is None:
        pytest.skip("needs AML_BUILD_DIR and cmake")
    prefix = tmp_path / "prefix"
    subprocess.run([cmake, "--install", build, "--prefix", str(prefix)], check=True,
                   capture_output=True, timeout=120)
    packages = [path.parent.parent for path in prefix.glob("lib/**/audio_metrics_lite/__init__.py")]
    assert len(packages) == 1
    folder = packages[0].relative_to(prefix)
    version = sys.version_info
    assert str(folder) in ("lib/python3/dist-packages",
                           f"lib/python{version.major}.{version.minor}/dist-packages")
    assert list((packages[0] / "audio_metrics_lite").glob("_native*.so"))
    assert (packages[0] / "audio_metrics_lite" / "py.typed").exists()
    # A clean environment: the extension finds the library by its own
    # run path, relative to where it was installed.
    environment = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "PYTHONPATH": str(packages[0]),
                   "PYTHONDONTWRITEBYTECODE": "1"}
    script = ("import audio_metrics_lite, numpy\n"
              "engine = audio_metrics_lite.Engine(8000, 1)\n"
              "engine.process(numpy.zeros(100, numpy.float32))\n"
              "print(audio_metrics_lite.__file__, engine.report()['version'])\n")
    done = subprocess.run([sys.executable, "-c", script], env=environment, cwd=tmp_path,
                          capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    location, version_text = done.stdout.split()
    assert location.startswith(str(prefix))
    assert version_text == __import__("audio_metrics_lite").__version__
