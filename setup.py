"""Builds the Python package with the project's own CMake build.

pyproject.toml holds the metadata; this file adds what setuptools cannot say
there: the version, taken from the CMake project, and an extension build that
configures the project, builds the extension's target (CMake builds what it
depends on: the library and the rest) and installs the package's component
into the wheel, the library beside the extension.

AML_CMAKE_BUILD_DIR names a CMake build folder to use (and keep) instead of
build/pip/cmake below the source tree; AML_CMAKE_JOBS bounds the build's
parallel jobs (default: the core count).
"""

from __future__ import annotations

import os
import re
import subprocess
import sys
from pathlib import Path

from setuptools import Extension, setup
from setuptools.command.build_ext import build_ext

SOURCE_DIR = Path(__file__).resolve().parent
PACKAGE = "audio_metrics_lite"


def project_version() -> str:
    """The VERSION of the CMake project, which the library's build carries."""
    text = (SOURCE_DIR / "CMakeLists.txt").read_text(encoding="utf-8")
    found = re.search(r"^project\(\s*audio_metrics_lite\s+VERSION\s+([0-9][0-9.]*)", text,
                      re.MULTILINE)
    if found is None:
        raise RuntimeError("CMakeLists.txt: no project(audio_metrics_lite VERSION ...)")
    return found.group(1)


class CMakeExtension(Extension):
    """The extension module, built by CMake rather than by setuptools."""

    def __init__(self, name: str) -> None:
        super().__init__(name, sources=[])


class CMakeBuild(build_ext):
    """Configures and builds the CMake project, then installs its "python"
    component (the package, its data, the extension and the library) into
    the folder the wheel is made from."""

    def build_extension(self, ext: Extension) -> None:
        # An editable install would copy the extension alone into the
        # sources, without the library, the schemas and the page beside it.
        if self.inplace or getattr(self, "editable_mode", False):
            raise RuntimeError("editable installs are not supported; build the tree with "
                               "CMake and use PYTHONPATH=build/python instead")
        build_dir = Path(os.environ.get("AML_CMAKE_BUILD_DIR")
                         or SOURCE_DIR / "build" / "pip" / "cmake").resolve()
        # The folder that holds the package in the wheel.
        destination = Path(self.get_ext_fullpath(ext.name)).resolve().parent.parent
        jobs = os.environ.get("AML_CMAKE_JOBS") or str(os.cpu_count() or 1)
        self._run(["cmake", "-S", str(SOURCE_DIR), "-B", str(build_dir),
                   "-DCMAKE_BUILD_TYPE=RelWithDebInfo",
                   # The interpreter the wheel is for (a venv's or a build
                   # environment's), whose tag names the extension.
                   f"-DPython_EXECUTABLE={sys.executable}",
                   "-DAML_PYTHON_SELF_CONTAINED=ON", "-DAML_PYTHON_INSTALL_DIR=.",
                   "-DAML_BUILD_TESTS=OFF", "-DAML_BUILD_JNI=OFF"])
        self._run(["cmake", "--build", str(build_dir), "-j", jobs,
                   "--target", f"{PACKAGE}_python"])
        self._run(["cmake", "--install", str(build_dir), "--component", "python",
                   "--prefix", str(destination), "--strip"])
        if not Path(self.get_ext_fullpath(ext.name)).is_file():
            raise RuntimeError(f"the CMake build made no {self.get_ext_filename(ext.name)}; "
                               "see its messages above for the part it skipped")

    @staticmethod
    def _run(command: list[str]) -> None:
        print(" ".join(command), flush=True)
        subprocess.run(command, check=True)


setup(
    version=project_version(),
    ext_modules=[CMakeExtension(f"{PACKAGE}._native")],
    cmdclass={"build_ext": CMakeBuild},
    # setuptools' own folders go below build/pip, out of the way of the
    # project's CMake build folder.
    options={"build": {"build_base": "build/pip"}},
)
