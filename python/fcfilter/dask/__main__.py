"""python3 -m fcfilter.dask convert SOURCES... --to DIR -f FORMAT [--scheduler ADDRESS | --local N]"""
import sys

from fcfilter.dask._cli import main

sys.exit(main())
