"""Starting the real viewer for the scripts that run it themselves (the end-to-end decorations_test.py):
its output into files, its window found by title with xdotool, and whatever is still running ended
afterwards; and the helpers' runs, the viewer's output files and that ending for those that drive it
through quellmoor_viewer_session (gl_validity.py, memcheck.py, the reliability script long_run.py).
"""

import os
import subprocess
import time

TITLE = "^Quellmoor 9$"


def run(command, **kwargs):
    """Runs a helper command to its end; its output is captured as text, its status left to the caller."""
    return subprocess.run(command, check=False, capture_output=True, text=True, **kwargs)


def stdout_path(output):
    return os.path.join(output, "viewer.stdout")


def stderr_path(output):
    return os.path.join(output, "viewer.stderr")


def start(command, output, env=None):
    """Starts `command` (the viewer, or a tool running it) with no input and its output in `output`,
    in `env` or else this process's environment."""
    with open(stdout_path(output), "w") as out, open(stderr_path(output), "w") as err:
        return subprocess.Popen(command, env=env, stdin=subprocess.DEVNULL, stdout=out, stderr=err)


def find_window(viewer, timeout, poll_every):
    """The id of the viewer's visible window, looked for every `poll_every` seconds."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if viewer.poll() is not None:
            raise RuntimeError(f"the viewer ended (status {viewer.returncode}) before showing its window")
        found = run(["xdotool", "search", "--onlyvisible", "--name", TITLE]).stdout.split()
        if found:
            return found[0]
        time.sleep(poll_every)
    raise RuntimeError(f"no window titled 'Quellmoor 9' within {timeout} s")


def end(*processes):
    """Kills and reaps each of the processes (None is skipped) that is still running."""
    for process in processes:
        if process is not None and process.poll() is None:
            process.kill()
            process.wait()
