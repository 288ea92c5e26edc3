#!/usr/bin/python3
"""The peer of the DICOM copy: pydicom writing a size-2 image (1300 x 1696, 16-bit)
in process, the rows turned top first and clamped to 14 bits as ours are, with the
attributes of a file of ours, to a file and synced. Median of the rounds, in ms.
For comparison only; nothing of the programs uses it.

    pydicom_write.py [rounds]
"""
import os
import statistics
import sys
import tempfile
import time

import numpy
from pydicom.dataset import Dataset, FileMetaDataset
from pydicom.uid import ExplicitVRLittleEndian, generate_uid

WIDTH, HEIGHT = 1300, 1696
SOP_CLASS = "1.2.840.10008.5.1.4.1.1.1.3"


def write(samples, path):
    pixels = numpy.minimum(samples[::-1], 16383)  # top row first, 14 bits
    meta = FileMetaDataset()
    meta.MediaStorageSOPClassUID = SOP_CLASS
    uid = generate_uid()
    meta.MediaStorageSOPInstanceUID = uid
    meta.TransferSyntaxUID = ExplicitVRLittleEndian
    ds = Dataset()
    ds.file_meta = meta
    ds.SpecificCharacterSet = "ISO_IR 192"
    ds.SOPClassUID = SOP_CLASS
    ds.SOPInstanceUID = uid
    ds.PatientName = "Bench^Patient"
    ds.PatientID = "B1"
    ds.StudyInstanceUID = generate_uid()
    ds.SeriesInstanceUID = generate_uid()
    ds.Modality = "IO"
    ds.Manufacturer = "Orvane"
    ds.SamplesPerPixel = 1
    ds.PhotometricInterpretation = "MONOCHROME2"
    ds.Rows, ds.Columns = HEIGHT, WIDTH
    ds.BitsAllocated, ds.BitsStored, ds.HighBit, ds.PixelRepresentation = 16, 14, 13, 0
    ds.WindowCenter, ds.WindowWidth = "7000", "11000"
    ds.PixelData = pixels.tobytes()
    ds.is_little_endian, ds.is_implicit_VR = True, False
    ds.save_as(path, write_like_original=False)
    with open(path, "rb") as f:
        os.fsync(f.fileno())


def main():
    rounds = int(sys.argv[1]) if len(sys.argv) > 1 else 7
    samples = ((numpy.arange(WIDTH * HEIGHT, dtype=numpy.uint32) * 37) % 13000 + 1500).astype(numpy.uint16)
    samples = samples.reshape(HEIGHT, WIDTH)
    times = []
    with tempfile.TemporaryDirectory() as folder:
        for i in range(rounds + 1):  # the first warms up
            path = os.path.join(folder, "image%d.dcm" % i)
            start = time.perf_counter()
            write(samples, path)
            if i:
                times.append((time.perf_counter() - start) * 1000)
    print("pydicom write in process, size 2, median of %d: %.2f ms" % (rounds, statistics.median(times)))


if __name__ == "__main__":
    main()
