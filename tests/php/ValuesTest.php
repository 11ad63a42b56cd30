<?php
// The value mapping, both ways, through members that store and return what they are given.
declare(strict_types=1);

namespace Vorlanth\Tests;

use PHPUnit\Framework\TestCase;
use Vorlanth\AutomationException;

use function Vorlanth\CreateObject;
use function Vorlanth\DateToTimestamp;

final class ValuesTest extends TestCase
{
    public static function texts(): array
    {
        return [
            'ASCII' => ['plain.txt', 'plain.txt'],
            'empty' => ['', ''],
            'null is empty' => [null, ''],
            'UTF-8 beyond the BMP' => ["Grüße 😀 中文", "Grüße 😀 中文"],
            'embedded NUL' => ["a\0b", "a\0b"],
            'ill-formed UTF-8' => ["a\xffb\xc3", "a\u{FFFD}b\u{FFFD}"],
            'integer' => [42, '42'],
            'negative integer' => [-7, '-7'],
            'true' => [true, '-1'],
            'false' => [false, '0'],
            'float' => [2.5, '2.5'],
        ];
    }

    /** @dataProvider texts */
    public function testTextParametersTakeAndGiveUtf8(mixed $value, string $expected): void
    {
        $zip = CreateObject('Vorlanth.MakeZip');
        $zip->TempFileName = $value;
        $this->assertSame($expected, $zip->TempFileName);
    }

    public static function integers(): array
    {
        return [
            'int' => [300, 300],
            'the largest size taken' => [4194303, 4194303],
            'float rounds half to even' => [150.5, 150],
            'float rounds half to even, up' => [151.5, 152],
            'numeric text' => ['200', 200],
            'true is -1, ignored as too small' => [true, 1024],
            'null is 0, ignored as too small' => [null, 1024],
        ];
    }

    /** @dataProvider integers */
    public function testIntegerParametersTakeTheScriptsNumbers(mixed $value, int $expected): void
    {
        $zip = CreateObject('Vorlanth.MakeZip');
        $zip->DiskSize = $value;
        $this->assertSame($expected, $zip->DiskSize);
    }

    public static function mismatches(): array
    {
        return [
            'int above 32 bits' => [2147483648, -2147352571],
            'int below 32 bits' => [-2147483649, -2147352571],
            'PHP_INT_MAX' => [PHP_INT_MAX, -2147352571],
            'array' => [[1, 2], -2147352571],
            'other object' => [new \stdClass(), -2147352571],
            'resource' => [STDIN, -2147352571],
            'text that is no number' => ['many', -2147352571],
            'float beyond 32 bits' => [1e10, -2147352566],
        ];
    }

    /** @dataProvider mismatches */
    public function testValuesAnIntegerCannotTakeAreRefusedNeverWrapped(mixed $value, int $code): void
    {
        $zip = CreateObject('Vorlanth.MakeZip');
        try {
            $zip->DiskSize = $value;
            $this->fail('accepted');
        } catch (AutomationException $e) {
            $this->assertSame($code, $e->getCode());
            $this->assertSame(1024, $zip->DiskSize);
        }
    }

    public function testThe32BitLimitsReachTheMember(): void
    {
        $zip = CreateObject('Vorlanth.MakeZip');
        foreach ([2147483647, -2147483648] as $index) {
            try {
                $zip->ZipFile($index);
                $this->fail("ZipFile($index) worked on an empty list");
            } catch (AutomationException $e) {
                $this->assertSame('Index out of range.', $e->getMessage());
            }
        }
    }

    public static function booleans(): array
    {
        return [[true, true], [false, false], [1, true], [-5, true], [0, false], [0.5, true],
                ['True', true], ['false', false], ['0', false], [null, false]];
    }

    /** @dataProvider booleans */
    public function testBooleanParametersCountAnyNonZeroAsTrue(mixed $value, bool $expected): void
    {
        $zip = CreateObject('Vorlanth.MakeZip');
        $zip->KeepPathInfo = $value;
        $this->assertSame($expected, $zip->KeepPathInfo);
    }

    public function testByteArraysAreBinaryStringsBothWays(): void
    {
        $dir = Env::scratchDir();
        $bytes = implode('', array_map('chr', range(0, 255))) . "\0tail\x80";
        file_put_contents("$dir/all-bytes.bin", $bytes);
        file_put_contents("$dir/empty.bin", '');
        $zip = CreateObject('Vorlanth.MakeZip');
        $zip->ZipAdd("$dir/all-bytes.bin");
        $zip->ZipAdd("$dir/empty.bin");

        $archive = $zip->ZipData;
        $this->assertIsString($archive);
        $this->assertSame(['all-bytes.bin', 'empty.bin'], archiveNames($archive));

        $reader = CreateObject('Vorlanth.OpenZip');
        $reader->ReadZipFromVariant($archive);  // a string for a byte-array parameter
        $this->assertSame(2, $reader->Count);
        $this->assertSame($bytes, $reader->ExtractFileAsVariant(0));
        $this->assertSame('', $reader->ExtractFileAsVariant(1));
        $this->assertSame(strlen($bytes), $reader->UncompressedSize(0));
    }

    public function testDatesAreFloatsThatDateToTimestampReadsAsUtc(): void
    {
        $dir = Env::scratchDir();
        touch("$dir/dated.txt", gmmktime(8, 5, 3, 7, 14, 2003));
        $zip = CreateObject('Vorlanth.MakeZip');
        $zip->ZipAdd("$dir/dated.txt");
        $reader = CreateObject('Vorlanth.OpenZip');
        $reader->ReadZipFromVariant($zip->ZipData);

        $date = $reader->ModDateTime(0);
        $this->assertIsFloat($date);
        // DOS times keep even seconds; the stored clock is the file's UTC time.
        $this->assertEqualsWithDelta(37816 + (8 * 3600 + 5 * 60 + 2) / 86400, $date, 1e-9);
        $this->assertSame('2003-07-14 08:05:02', gmdate('Y-m-d H:i:s', DateToTimestamp($date)));
    }

    public static function dates(): array
    {
        return [
            'the automation epoch' => [0.0, '1899-12-30 00:00:00'],
            'DOS date 0x0021, time 0' => [29221.0, '1980-01-01 00:00:00'],
            'noon' => [25569.5, '1970-01-01 12:00:00'],
            'before the epoch the fraction counts forward' => [-1.25, '1899-12-29 06:00:00'],
            'an invalid DOS date' => [-109205.0, '1601-01-01 00:00:00'],
        ];
    }

    /** @dataProvider dates */
    public function testDateToTimestamp(float $date, string $utc): void
    {
        $this->assertSame($utc, gmdate('Y-m-d H:i:s', DateToTimestamp($date)));
    }

    public function testDateToTimestampRefusesWhatIsNoTime(): void
    {
        foreach ([NAN, INF, 1e300] as $date) {
            try {
                DateToTimestamp($date);
                $this->fail("$date accepted");
            } catch (AutomationException $e) {
                $this->assertSame(-2147352566, $e->getCode());
            }
        }
    }

    public function testADispatchObjectIsAnObjectArgumentNotText(): void
    {
        $zip = CreateObject('Vorlanth.MakeZip');
        $this->expectException(AutomationException::class);
        $this->expectExceptionCode(-2147352571);
        $zip->ZipAdd(CreateObject('Vorlanth.OpenZip'));
    }
}
