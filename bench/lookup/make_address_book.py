#!/usr/bin/env python3
"""Writes an address book of made-up but realistic counterpart units for the look-up
benchmark: GBK, CRLF, every field quoted as the data window writes it.

    python3 make_address_book.py OUTPUT [COUNT]

The same COUNT always gives the same file (fixed seed).
"""
import random
import sys

PLACES = [
    ("北京市", "北京市", ["东城区", "西城区", "朝阳区", "海淀区", "丰台区", "通州区"], "010", "100"),
    ("上海市", "上海市", ["黄浦区", "徐汇区", "长宁区", "静安区", "浦东新区", "闵行区"], "021", "200"),
    ("天津市", "天津市", ["和平区", "河西区", "南开区", "滨海新区"], "022", "300"),
    ("重庆市", "重庆市", ["渝中区", "江北区", "沙坪坝区", "九龙坡区"], "023", "400"),
    ("广东省", "广州市", ["越秀区", "天河区", "番禺区", "白云区", "黄埔区"], "020", "510"),
    ("广东省", "深圳市", ["福田区", "罗湖区", "南山区", "宝安区", "龙岗区"], "0755", "518"),
    ("广东省", "东莞市", ["莞城街道", "长安镇", "虎门镇"], "0769", "523"),
    ("浙江省", "杭州市", ["上城区", "拱墅区", "西湖区", "滨江区", "萧山区"], "0571", "310"),
    ("浙江省", "宁波市", ["海曙区", "江北区", "鄞州区", "北仑区"], "0574", "315"),
    ("江苏省", "南京市", ["玄武区", "秦淮区", "鼓楼区", "建邺区"], "025", "210"),
    ("江苏省", "苏州市", ["姑苏区", "吴中区", "相城区", "工业园区"], "0512", "215"),
    ("福建省", "厦门市", ["思明区", "湖里区", "集美区", "海沧区"], "0592", "361"),
    ("山东省", "济南市", ["历下区", "市中区", "槐荫区", "天桥区"], "0531", "250"),
    ("山东省", "青岛市", ["市南区", "市北区", "黄岛区", "崂山区"], "0532", "266"),
    ("湖北省", "武汉市", ["江岸区", "江汉区", "武昌区", "洪山区"], "027", "430"),
    ("湖南省", "长沙市", ["芙蓉区", "天心区", "岳麓区", "开福区"], "0731", "410"),
    ("四川省", "成都市", ["锦江区", "青羊区", "金牛区", "武侯区", "成华区"], "028", "610"),
    ("陕西省", "西安市", ["新城区", "碑林区", "莲湖区", "雁塔区"], "029", "710"),
    ("辽宁省", "沈阳市", ["和平区", "沈河区", "皇姑区", "铁西区"], "024", "110"),
    ("河南省", "郑州市", ["中原区", "二七区", "金水区", "管城回族区"], "0371", "450"),
    ("西藏自治区", "拉萨市", ["城关区", "堆龙德庆区"], "0891", "850"),
]
BRAND = ("华兴恒达瑞丰泰盛鑫源宏远嘉禾永昌金辉银河天成信达中和新世纪海纳百川汇通长城"
         "东方明珠万家乐康宁博大精诚锦绣前程龙腾凯旋正阳光大平安福星隆昌振兴创新协力"
         "同舟德润祥云九州四海神州联合开元盛世富源广厦宏图佳美益民利华国泰安康")
INDUSTRY = ["科技", "电子", "贸易", "商贸", "实业", "建筑工程", "房地产开发", "物流", "机械设备", "化工",
            "食品", "医药", "服装", "文化传媒", "信息技术", "环保科技", "建材", "汽车销售", "餐饮管理",
            "物业管理", "投资咨询", "会计师事务所", "进出口", "印刷", "家具", "电器", "农业发展", "旅游"]
FORM = ["有限公司", "有限公司", "有限公司", "股份有限公司", "有限责任公司", "集团有限公司", "经营部", "商行",
        "厂", "中心"]
BANKS = [("中国工商银行", "102"), ("中国农业银行", "103"), ("中国银行", "104"), ("中国建设银行", "105"),
         ("交通银行", "301"), ("招商银行", "308"), ("中信银行", "302"), ("兴业银行", "309"),
         ("浦发银行", "310"), ("中国民生银行", "305"), ("平安银行", "307"), ("农村商业银行", "314")]
SURNAMES = "王李张刘陈杨黄赵吴周徐孙马朱胡郭何高林罗郑梁谢宋唐许韩冯邓曹彭曾肖田董袁潘于蒋蔡余杜叶程苏魏吕丁"
GIVEN = "伟芳娜秀英敏静丽强磊军洋勇艳杰娟涛明超秀兰霞平刚桂英华建国志强海燕红梅文斌春雷"
ROADS = ["人民路", "解放路", "中山路", "建设路", "和平路", "长江路", "黄河路", "新华路", "朝阳路", "滨江大道"]


def quote(text: str) -> str:
    return '"' + text.replace('"', '""') + '"'


def unit(rng: random.Random, n: int) -> list:
    province, city, districts, area, post = rng.choice(PLACES)
    district = rng.choice(districts)
    brand = "".join(rng.choice(BRAND) for _ in range(rng.choice((2, 2, 3, 4))))
    prefix = city if rng.random() < 0.7 else ""
    industry = rng.choice(INDUSTRY)
    form = "" if industry.endswith("所") else rng.choice(FORM)
    name = prefix + brand + industry + form
    if rng.random() < 0.05:
        name += "（" + rng.choice(PLACES)[1] + "分公司）"
    if rng.random() < 0.01:
        name += f" 第{n % 9 + 1}分部"  # a blank inside a name: must survive quoting
    short = brand + rng.choice(INDUSTRY)[:2]
    bank, code = rng.choice(BANKS)
    branch = bank + city.rstrip("市") + rng.choice(["分行", "分行营业部", district.rstrip("区") + "支行"])
    account = "".join(rng.choice("0123456789") for _ in range(rng.choice((16, 17, 19))))
    bank_no = code + "".join(rng.choice("0123456789") for _ in range(9))
    contact = rng.choice(SURNAMES) + "".join(rng.choice(GIVEN) for _ in range(rng.choice((1, 2))))
    phone = f"{area}-{rng.randrange(10000000, 99999999)}"
    fax = f"{area}-{rng.randrange(10000000, 99999999)}" if rng.random() < 0.4 else ""
    mobile = "1" + rng.choice("3578") + "".join(rng.choice("0123456789") for _ in range(9))
    address = f"{rng.choice(ROADS)}{rng.randrange(1, 999)}号"
    return [name, short, account, branch, bank_no, post + f"{rng.randrange(0, 1000):03d}", province, city,
            district, address, contact, phone, fax, mobile]


def main() -> None:
    out = sys.argv[1]
    count = int(sys.argv[2]) if len(sys.argv) > 2 else 100000
    rng = random.Random(20240601 + count)
    lines = [",".join(quote(f) for f in unit(rng, i)) for i in range(count)]
    with open(out, "wb") as f:
        f.write(("\r\n".join(lines) + "\r\n").encode("gbk"))


if __name__ == "__main__":
    main()
