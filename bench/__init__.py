# The benchmark, one tool: `python3 -m bench SUBCOMMAND` (bench/__main__.py lists them),
# started by bench/run.sh, which builds what it measures first. Nothing here is a test.
# The PE files it measures are read by tools/pe_file.py, shared with the e2e harness.
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent.parent / "tools"))
